// The requests of the file-system words as the loopback driver receives them: the word, the
// path or arguments, nothing without a path or a driver.

#include "messages/file_messages.h"
#include "services/file_command_sender.h"

#include "file_transfer_loopback.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace Quenta;

// The line without its end, parsed back by the word's own message class.
template <class Word>
std::string ParameterOf(const std::string& line, Param name)
{
    // Parse failures and absent parameters come back as text, so the caller's comparison fails
    // with the reason in its output.
    Word message;
    std::string error;
    // The last character is dropped unchecked; the caller tests separately that it is the newline.
    const std::string body = line.substr(0, line.size() - 1);
    if (!message.FromNetworkFormat(true, body, error))
        return "unparsed: " + error;
    // GetParameter gives null for a parameter that is not set, and a std::string must not be built
    // from null.
    const char* value = message.GetParameter(name);
    return value ? value : "missing";
}

TEST(FileCommandSender, EachWordCarriesItsPath)
{
    FileTransferTest::TransferDispatcher driver;
    FileCommandSender sender(&driver);
    const MessageForwardInfo route;
    // The socket is null throughout: the dispatcher records a line before it looks for a
    // connection, so none is needed. The order of these calls must match the order of the cases
    // below.
    sender.SendDeleteFile(nullptr, "/a/del", route);
    sender.SendListFiles(nullptr, "/a/list", route);
    sender.SendFreeSpace(nullptr, "/a/free", route);
    sender.SendMakeDirectory(nullptr, "/a/mk", route);
    sender.SendRemoveDirectory(nullptr, "/a/rm", route);
    sender.SendFirmwareUpdate(nullptr, "--force", route);
    // Recorded lines are cut to 200 characters, so paths here must stay short for the closing
    // brace and newline to survive.
    const std::vector<std::string> sent = driver.Sent();
    // Stops the test on a wrong count, since the loop below indexes the cases by position in this
    // list.
    ASSERT_EQ(sent.size(), 6u);
    struct Case {
        std::string word;
        // Each word is parsed by a different message class, so the template instantiation is
        // wrapped in a common callable type.
        std::function<std::string(const std::string&)> read;
        std::string value;
    };
    const Case cases[] = {
        {"deletefile", [](const std::string& l) { return ParameterOf<DelFile>(l, PARAM_PATH); }, "/a/del"},
        {"listfiles", [](const std::string& l) { return ParameterOf<ListFiles>(l, PARAM_PATH); }, "/a/list"},
        {"freespace", [](const std::string& l) { return ParameterOf<FreeSpace>(l, PARAM_PATH); }, "/a/free"},
        {"mkdir", [](const std::string& l) { return ParameterOf<MKDIR>(l, PARAM_PATH); }, "/a/mk"},
        {"rmdir", [](const std::string& l) { return ParameterOf<RMDIR>(l, PARAM_PATH); }, "/a/rm"},
        {"fwupdate", [](const std::string& l) { return ParameterOf<FirmwareUpdateMode>(l, PARAM_ARGUMENTS); },
         "--force"},
    };
    for (size_t i = 0; i < sent.size(); ++i) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the added space makes "rmdir" match as a whole word.
        EXPECT_EQ(sent[i].rfind(cases[i].word + " ", 0), 0u) << sent[i];
        EXPECT_EQ(sent[i].back(), '\n') << sent[i];
        EXPECT_EQ(cases[i].read(sent[i]), cases[i].value) << sent[i];
    }
}

TEST(FileCommandSender, NothingIsSentWithoutAPathOrADriver)
{
    FileTransferTest::TransferDispatcher driver;
    FileCommandSender sender(&driver);
    const MessageForwardInfo route;
    sender.SendDeleteFile(nullptr, nullptr, route);
    sender.SendListFiles(nullptr, nullptr, route);
    sender.SendFreeSpace(nullptr, nullptr, route);
    sender.SendMakeDirectory(nullptr, nullptr, route);
    sender.SendRemoveDirectory(nullptr, nullptr, route);
    EXPECT_TRUE(driver.Sent().empty());

    // With a null driver, each call has to return without reaching through the pointer.
    FileCommandSender detached(nullptr);
    detached.SendDeleteFile(nullptr, "/a", route);
    detached.SendRemoveDirectory(nullptr, "/a", route);
    detached.SendFirmwareUpdate(nullptr, "", route);
    EXPECT_TRUE(driver.Sent().empty());
}

} // namespace
