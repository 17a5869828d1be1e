// The folder words "ls", "rls" and "cd": their line forms and listings, and a real driver's
// answers over loopback read back through them.

#include "driver_fixture.h"
#include "messages/folder_lookup.h"
#include "messages/folder_navigation_messages.h"

#include <future>

using namespace DriverTest;
using Quenta::ListFolder;
using Quenta::NavigateFolder;
using Quenta::RecurseFolder;

namespace {

// "folder key: path=value|path=value ..." for every filed child, in key order.
template <class M>
std::string Listing(const M& message)
{
    std::string out;
    for (const auto& [key, children] : message.GetEntries()) {
        out += (out.empty() ? "" : " ") + std::string("[") + key + "]";
        for (const auto& child : children) {
            // An entry without a value prints as "=null", the same as one sent with an explicit
            // null, so a listing cannot tell the two apart.
            Json::Value value;
            child->GetJsonParameter(value, Quenta::PARAM_VALUE);
            out += " " + child->GetParamValue(Quenta::PARAM_PATH) + "=" + value.toStyledString();
            // An unset parameter comes back as a null pointer, so the "!" part appears only for a
            // child that carries an error.
            if (const char* error = child->GetParameter(Quenta::PARAM_ERROR))
                out += std::string("!") + error;
        }
    }
    // toStyledString ends its text with a line break. Taking these out keeps a whole listing on
    // one line, which is what the expected texts hold.
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

TEST(FolderMessages, ListingBodiesAreFiledUnderTheirFolders)
{
    struct Case {
        const char* line;
        bool ok;
        const char* listing; // or the error text when refused
        const char* path;    // the message's own "path" (null: unset)
    };
    // A body that is a single object also sets the message's own path, while an array leaves it
    // unset. An error without a path files a nameless child under the empty key and gives the
    // message the path "/". In the object form the children come in member name order, not in the
    // order sent: "b" stands before "a" in the line, yet "/dev/a" is listed first.
    const Case cases[] = {
        {R"(@ls [{"path":"/configuration/device/name","value":"spk"},{"path":"/configuration/device/model","value":"m"}])",
         true, R"([/configuration/device] /configuration/device/name="spk" /configuration/device/model="m")", nullptr},
        // The folder comes from a path given without its leading slash; the child keeps it as sent.
        {R"(@ls [{"path":"configuration/device/name","value":1}])", true,
         "[/configuration/device] configuration/device/name=1", nullptr},
        {R"(@ls [{"path":"/","value":null}])", true, "[] /=null", nullptr},
        {R"(@ls {"path":"/configuration"})", true, "[/] /configuration=null", "/configuration"},
        {R"(@ls {"error":"Path not found"})", true, "[] =null!Path not found", "/"},
        // The object form: one child per member, under the object's path.
        {R"(@ls [{"path":"/dev","value":{"b":"2","a":{"value":"1","error":"ro"}}}])", true,
         R"([/dev] /dev/a="1"!ro /dev/b="2")", nullptr},
        {R"(@ls [{"path":"/a"},5])", false, "Array must contain objects", nullptr},
        {R"(@ls [{"value":"1"}])", false, "Objects must contain a path or error", nullptr},
        {"@ls", false, "Objects must contain a path or error", nullptr},
        {R"(@ls {"path":)", false, "Error while parsing json", nullptr},
    };
    for (const auto& c : cases) {
        // A new message for each line, so entries filed from one case cannot show up in the
        // listing of the next.
        ListFolder message;
        std::string error;
        ASSERT_EQ(message.FromNetworkFormat(false, c.line, error), c.ok) << c.line << " " << error;
        // A refused line is judged by its error text alone; whatever the message may hold by then
        // is not looked at.
        if (!c.ok) {
            EXPECT_EQ(error, c.listing) << c.line;
            continue;
        }
        EXPECT_EQ(Listing(message), c.listing) << c.line;
        // An unset path is compared as an empty text on both sides, because the expected path may
        // be a null pointer, which must not become a std::string.
        EXPECT_EQ(message.GetParameter(Quenta::PARAM_PATH) ? message.GetParamValue(Quenta::PARAM_PATH) : "",
                  c.path ? c.path : "")
            << c.line;
    }
}

TEST(FolderMessages, OnlyListFolderKeepsTheErrorOfASingleEntry)
{
    ListFolder list;
    RecurseFolder recurse;
    std::string error;
    ASSERT_TRUE(list.FromNetworkFormat(false, R"(@ls {"error":"Path not found"})", error));
    EXPECT_EQ(list.GetParamValue(Quenta::PARAM_ERROR), "Path not found");
    // Cleared so that the text checked below can only come from the second call. RecurseFolder
    // still returns true for this line, but hands the error out through this argument and stores
    // no parameter.
    error.clear();
    ASSERT_TRUE(recurse.FromNetworkFormat(false, R"(@rls {"error":"Path not found"})", error));
    EXPECT_EQ(error, "Path not found");
    EXPECT_EQ(recurse.GetParameter(Quenta::PARAM_ERROR), nullptr);
}

TEST(FolderMessages, WrittenFormsAndTheAddedValues)
{
    ListFolder request;
    request.SetParameter(Quenta::PARAM_PATH, "/");
    // A request is the word, a space, the JSON body and a line break; a reply has "@" in front of
    // the word.
    EXPECT_EQ(request.Build(true), "ls {\"path\":\"/\"}\n");
    ListFolder reply;
    EXPECT_EQ(reply.Build(false), "@ls \n") << "a reply without an error writes its reply text";
    reply.SetReplyText("[]");
    EXPECT_EQ(reply.Build(false), "@ls []\n");
    // The reply text "[]" is still set from above, so this also shows that an error takes the
    // place of the reply text.
    reply.SetParameter(Quenta::PARAM_ERROR, "Path not found");
    EXPECT_EQ(reply.Build(false), "@ls {\"error\":\"Path not found\"}\n");
    EXPECT_FALSE(reply.SetParameter(Quenta::PARAM_NAME, "x")) << "no name parameter on the folder words";

    RecurseFolder added;
    // AddValue files "/" under the key "/", whereas the same path read from an array line above
    // lands under the empty key. A lookup in the entries has to allow for both.
    added.AddValue("/", "v", nullptr, nullptr, false);
    added.AddValue("/a/b", nullptr, "number", "", false);
    EXPECT_EQ(Listing(added), R"([/] /="v" [/a] /a/b=null)");

    NavigateFolder cd;
    // The empty second argument adds no member to the body: only the path is written.
    EXPECT_TRUE(cd.SetResult("/x", ""));
    EXPECT_EQ(cd.Build(true), "cd {\"path\":\"/x\"}\n");
    NavigateFolder read;
    std::string error;
    EXPECT_TRUE(read.FromNetworkFormat(false, "@cd", error)) << "an empty body sets nothing";
    EXPECT_EQ(read.ParameterCount(), 0u);
    // An empty path in the body is left unset rather than stored as an empty text, so a null check
    // is enough to tell that a "cd" failed to name a folder.
    EXPECT_TRUE(read.FromNetworkFormat(false, R"(@cd {"path":"","error":"Storage Error"})", error));
    EXPECT_EQ(read.GetParameter(Quenta::PARAM_PATH), nullptr);
    EXPECT_EQ(read.GetParamValue(Quenta::PARAM_ERROR), "Storage Error");
    EXPECT_FALSE(NavigateFolder().FromNetworkFormat(false, R"(@cd ["x"])", error));
    EXPECT_EQ(error, "Objects must contain a path or error");
}

TEST(FolderMessages, ListingsBecomeValueTreesNamedByPath)
{
    std::string error;
    ListFolder read;
    ASSERT_TRUE(read.FromNetworkFormat(
        false, R"(@ls [{"path":"/dev/name","value":"spk"},{"path":"/dev/bad","error":"Invalid Path"}])", error));
    for (const bool withValues : {true, false}) {
        Quenta::ObjectParamContainer tree;
        Quenta::FolderLookup::BuildObjects(read.GetEntries(), tree, withValues);
        // The tree is keyed by folder and, inside a folder's set, by the full path of the child,
        // not by its last part. The null checks come first because the results are dereferenced
        // right after.
        ASSERT_NE(tree.GetContainers("/dev"), nullptr);
        const auto& set = tree.GetContainers("/dev")->front();
        const auto* name = set.GetContainer("/dev/name");
        ASSERT_NE(name, nullptr);
        // Without values the entry is still there, holding an empty string and not JSON null.
        EXPECT_EQ(name->front().value, withValues ? Json::Value("spk") : Json::Value(""));
        EXPECT_EQ(name->front().format, "variant");
        // An entry with an error keeps its value entry and carries the error.
        const auto* bad = set.GetContainer("/dev/bad");
        ASSERT_NE(bad, nullptr);
        EXPECT_EQ(bad->front().error, "Invalid Path");
        EXPECT_EQ(bad->front().format, "variant");
    }
}

class FolderNavigation : public RunningDriver {
protected:
    // The mode is fixed here for both tests below, which use the fixture's port to connect and its
    // driver to register a callback.
    FolderNavigation() : RunningDriver(RealDiscovery) {}
};

TEST_F(FolderNavigation, ADriversAnswersReadBackThroughTheFolderMessages)
{
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    client.Send(R"(ls {"path":"/configuration/audio"})"
                "\n");
    ListFolder listing;
    std::string error;
    ASSERT_TRUE(listing.FromNetworkFormat(false, client.NextLine(), error)) << error;
    // The values come back as JSON strings, "-6.5" and "false" with their quotes, not as a number
    // and a boolean.
    EXPECT_EQ(Listing(listing), R"([/configuration/audio] /configuration/audio/gain="-6.5" )"
                                R"(/configuration/audio/mute="false")");

    client.Send(R"(rls {"path":"/configuration/device"})"
                "\n");
    RecurseFolder all;
    ASSERT_TRUE(all.FromNetworkFormat(false, client.NextLine(), error)) << error;
    // at() throws when the folder has no entries, so a missing key fails the test instead of
    // adding an empty one.
    EXPECT_EQ(all.GetEntries().at("/configuration/device").size(), 2u);

    // The three lines share one connection and depend on their order. The failed "gain/none" must
    // leave the folder at "/configuration/audio", since only from there does ".." answer
    // "/configuration". The first tuple is spelled out in full because the element type of the
    // list is deduced from it.
    for (const auto& [line, path, failure] : {std::tuple<const char*, const char*, const char*>{
                                                  R"(cd {"path":"/configuration/audio"})", "/configuration/audio", ""},
                                              {R"(cd {"path":"gain/none"})", "", "Path not found"},
                                              {R"(cd {"path":".."})", "/configuration", ""}}) {
        client.Send(std::string(line) + "\n");
        NavigateFolder cd;
        ASSERT_TRUE(cd.FromNetworkFormat(false, client.NextLine(), error));
        EXPECT_EQ(cd.GetParamValue(Quenta::PARAM_PATH), path) << line;
        EXPECT_EQ(cd.GetParamValue(Quenta::PARAM_ERROR), failure) << line;
    }
    // A request the reader refuses gets the driver's error reply.
    client.Send("ls [1]\n");
    EXPECT_EQ(client.NextLine(), R"(@ls {"error":"Array must contain objects"})");
    client.Send("ls\n");
    EXPECT_EQ(client.NextLine(), R"(@ls {"error":"Objects must contain a path or error"})");
}

TEST_F(FolderNavigation, RepliesReachTheCallbacksAsListings)
{
    std::promise<std::string> got;
    // The listing is turned into text inside the callback, so only a string reaches the test and
    // the message is not used after the call. A promise takes one value only, which fits the
    // single line sent below.
    driver->SetRecursiveListReplyCallback([&](Quenta::MessageSignalData& data) {
        const auto* listing = dynamic_cast<const RecurseFolder*>(data.Command());
        got.set_value(listing ? Listing(*listing) : "not a listing");
    });
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    // The leading "@" makes this line a reply, although the test has asked for nothing; it reaches
    // the callback all the same.
    client.Send(R"(@rls [{"path":"/x/y","value":"1"}])"
                "\n");
    auto future = got.get_future();
    // Waiting with a limit comes before get(), which would otherwise block without end if no
    // callback came.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), R"([/x] /x/y="1")");
}

} // namespace
