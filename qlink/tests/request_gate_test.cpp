// Who may ask what: the word lists, and the datagram rule that host changes need the host's
// own MAC.

#include "driver/request_gate.h"

#include <gtest/gtest.h>
#include <json/reader.h>

using Quenta::RequestGate;

namespace {

// Parses a body with JsonCpp. Neither the result of parse nor its error text is looked at, so a
// mistyped body would not be reported here; keep the texts valid JSON.
Json::Value Body(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

} // namespace

// Words are compared exactly: "DISCO" and "disco " with a blank are refused. The two lists are
// separate, as setip, reboot and disco are allowed in datagrams but refused to the other clients.
TEST(RequestGate, WordListsForDatagramsAndOtherClients)
{
    for (const char* word : {"disco", "senddisco", "locate", "identify", "setip", "reboot"})
        EXPECT_TRUE(RequestGate::AllowedOverUdp(word)) << word;
    for (const char* word : {"get", "set", "exec", "authenticate", "", "DISCO", "disco "})
        EXPECT_FALSE(RequestGate::AllowedOverUdp(word)) << word;
    for (const char* word : {"authenticate", "get", "set", "starttls", "ls", "rls", "cd", "unsubscribepoll"})
        EXPECT_TRUE(RequestGate::AllowedForNonTavrinClient(word)) << word;
    for (const char* word : {"setip", "reboot", "putfile", "setpassword", "disco", ""})
        EXPECT_FALSE(RequestGate::AllowedForNonTavrinClient(word)) << word;
}

TEST(RequestGate, DatagramsThatChangeTheHostNeedOneOfItsMacs)
{
    const RequestGate gate;
    // Knows a single MAC, in the form with colons. The row that writes it with dashes is admitted
    // as well, so the gate has to convert the address before it asks this function.
    const auto isLocal = [](const std::string& mac) { return mac == "00:11:22:33:44:55"; };
    struct Case {
        const char* word;
        bool reply;
        const char* body;
        bool admitted;
    };
    // The get row is refused for its word, which is not on the datagram list. For setip and reboot
    // the MAC decides: a foreign one, a number, a text that is no MAC, or a body that is not an
    // object is refused.
    const Case cases[] = {
        {"disco", false, "{}", true},
        {"locate", false, "{}", true},
        {"get", false, "{}", false},
        {"setip", false, R"({"mac":"00:11:22:33:44:55"})", true},
        {"setip", false, R"({"mac":"00-11-22-33-44-55"})", true},
        {"reboot", false, R"({"mac":"66:77:88:99:aa:bb"})", false},
        {"reboot", false, R"({"mac":12})", false},
        {"setip", false, R"([])", false},
        {"setip", false, R"({"mac":"not a mac"})", false},
        // A reply changes nothing here.
        {"setip", true, "{}", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gate.AdmitDatagram(c.word, c.reply, Body(c.body), isLocal), c.admitted) << c.word << " " << c.body;
    // Without a way to tell, no MAC is the host's.
    EXPECT_FALSE(gate.AdmitDatagram("setip", false, Body(R"({"mac":"00:11:22:33:44:55"})"), {}));
}
