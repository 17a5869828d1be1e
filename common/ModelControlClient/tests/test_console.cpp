// The developer console: its command table and help, each command's argument errors, the listing
// replies over a facade with simulated loudspeakers, and the dump texts.

#include "client_test_support.h"
#include "device_test_support.h"

#include "bridge/statenames.h"
#include "console/consoledumps.h"
#include "console/xclientconsoleinterface.h"
#include "facade/veyrainterface.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <vector>

using namespace BridgeTest;

namespace {

using Tokens = std::vector<std::string>;

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Captures what the console prints on standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

// ---------------------------------------------------------------- table and help

TEST(ConsoleTable, HasFiftyTwoLowercaseKeysAndHelpListsThemInKeyOrder)
{
    xClientConsoleInterface console;
    ASSERT_EQ(console.Commands().size(), 52u);
    std::string reply;
    EXPECT_TRUE(console.Execute({"help"}, reply));

    std::vector<std::string> order;
    for (std::size_t at = reply.find("\"name\" : \""); at != std::string::npos;
         at = reply.find("\"name\" : \"", at + 1)) {
        const std::size_t begin = at + 10;
        order.push_back(reply.substr(begin, reply.find('"', begin) - begin));
    }
    ASSERT_EQ(order.size(), 52u);
    const Tokens head = {"?",   "a",      "addlistener", "attach", "bump", "d",
                         "del", "delete", "detach",      "disco",  "exec", "exit"};
    EXPECT_EQ(Tokens(order.begin(), order.begin() + 12), head);
    EXPECT_EQ(order.back(), "usub");
    EXPECT_NE(reply.find("\"name\" : \"sendfile\""), std::string::npos);
    EXPECT_NE(reply.find("\"name\" : \"presetsreset\""), std::string::npos);

    // First element and the close, with the exact separators.
    EXPECT_EQ(reply.rfind(" \"Console Commands\" : [\n { \"name\" : \"?\", \"usage\" : \"?\", \"description\" : "
                          "\"Shows help menu\" },",
                          0),
              0u);
    EXPECT_TRUE(EndsWith(reply, " }\n ]")) << reply;
}

TEST(ConsoleTable, UsageAndDescriptionTextsAreStoredVerbatim)
{
    xClientConsoleInterface console;
    const auto& table = console.Commands();
    struct Case {
        const char* key;
        const char* usage;
        const char* description;
    };
    for (const Case& c : std::vector<Case>{
             {"preset", "Presets <NetGUID> <command> <PresetName> <PresetType=Local> <PresetGroup=>",
              "Send Preset Command "},
             {"presetsreset", "PresetsReset <Simulated GUID>", "Preset Factory Reset Command "},
             {"setip", "setIp <MAC>,<dhcp>, <ip> <subnetMask><std::string& gateway>", "SetIP Command "},
             {"recvfile", "send <Net GUID> <localPath> <remotePath>",
              "Send File from simulated device to network device"},
             {"getguid", "getGuid <Name>", "Get GUID from Nanem"},
             {"stopalllistener", "StopAllListener", "Stop Listners"},
             {"infl", "infl", "List interfaces"},
             {"listlisteners", "listListeners", "List Listners"},
         }) {
        const auto found = table.find(c.key);
        ASSERT_NE(found, table.end()) << c.key;
        EXPECT_EQ(found->second.usage, c.usage) << c.key;
        EXPECT_EQ(found->second.description, c.description) << c.key;
    }
}

TEST(ConsoleTable, ANameDifferingOnlyInCaseReplacesTheEntry)
{
    xClientConsoleInterface console;
    console.RegisterCommand("HELP", nullptr, "Other", "HELP");
    EXPECT_EQ(console.Commands().size(), 52u);
    EXPECT_EQ(console.Commands().at("help").description, "Other");
    console.Reset();
    EXPECT_TRUE(console.Commands().empty());
}

TEST(ConsoleTable, ExitAndQAnswerShuttingDownAndEndTheRun)
{
    xClientConsoleInterface console;
    for (const char* word : {"exit", "q", "EXIT"}) {
        std::string reply;
        EXPECT_FALSE(console.Execute({word}, reply)) << word;
        EXPECT_EQ(reply, "Shutting down...");
    }
    std::string reply;
    EXPECT_TRUE(console.ExecuteLine("  nosuch  a b", reply));
    EXPECT_EQ(reply, "Unknown command: nosuch");
    EXPECT_EQ(xClientConsoleInterface::SplitLine(" a\tb  c "), (Tokens{"a", "b", "c"}));
}

// ---------------------------------------------------------------- argument errors

TEST(ConsoleArguments, EachCommandBelowItsMinimumAnswersItsErrorAndCallsNothing)
{
    // Unlinked: any call would throw, so an error reply proves nothing was called.
    xClientConsoleInterface console;
    struct Case {
        Tokens tokens;
        std::string error;
    };
    const std::string insufficient = "Insufficient Arguments";
    const std::vector<Case> cases = {
        {{"del"}, "Missing guid"},
        {{"delete"}, "Missing guid"},
        {{"locate"}, "Missing guid"},
        {{"match", "S"}, insufficient},
        {{"unmatch"}, "Missing guid"},
        {{"goonline"}, "Missing guid"},
        {{"gooffline"}, "Missing guid"},
        {{"setparam", "S", "/p"}, insufficient},
        {{"bump", "S", "/p"}, insufficient},
        {{"getparam", "S"}, "Missing guid or parameter"},
        {{"paramProp", "S"}, "Missing guid or parameter"},
        {{"netchecksum"}, "Missing guid"},
        {{"simchecksum"}, "Missing guid"},
        {{"needssync"}, "Missing guid"},
        {{"send"}, "Missing guid"},
        {{"sendFile", "N", "a"}, "Insufficient or Invalid arguments.."},
        {{"RecvFile", "N", "a"}, "Insufficient arguments"},
        {{"sub", "S", "h"}, "Insufficient arguments"},
        {{"netsub", "N", "/p"}, "Insufficient arguments"},
        {{"usub", "S"}, "Insufficient arguments"},
        {{"siminfo"}, "Missing guid"},
        {{"netinfo"}, "Missing guid"},
        {{"tree"}, "Missing guid"},
        {{"treeo"}, "Missing guid"},
        {{"treep", "S"}, "Invalid guid or path"},
        {{"PresetsReset"}, "Missing guid"},
        {{"setIP", "m", "1", "ip", "mask", "gw"}, insufficient},
        {{"getGuid"}, insufficient},
        {{"removeListener", "ip"}, insufficient},
        {{"infaddall"}, insufficient},
        {{"addListener", "ip", "1", "mask"}, insufficient},
        {{"addListener", "ip", "1", "mask", "1", "mac"}, insufficient},
        {{"preset", "new", "N"}, "Insufficient Arguments..."},
        {{"preset", "new", "N", "Local"}, "Insufficient Arguments..."},
        {{"preset", "rename", "N", "Local", "a", "g"}, "Insufficient Arguments..."},
        {{"preset", "list", "N", "local"}, "Unknown preset type"},
        {{"preset", "list"},
         "Insufficient arguments Ex : Preset <list/new/delete/rename/recall/update> <NetGUID> <PresetType=Local> "
         "<PresetName> <PresetGroup> <PresetNewName> "},
    };
    StdoutCapture out;
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_TRUE(console.Execute(c.tokens, reply)) << c.tokens[0];
        EXPECT_EQ(reply, " \"error\" : \"" + c.error + "\"") << c.tokens[0] << " with " << c.tokens.size();
    }
    EXPECT_NE(out.Text().find("xClientConsoleInterface ::In execPresetReset\n"), std::string::npos);
    EXPECT_NE(out.Text().find("xClientConsoleInterface ::In SendFIle\n"), std::string::npos);
    EXPECT_NE(out.Text().find("xClientConsoleInterface ::execPreset Token Size 2\n"), std::string::npos);
}

TEST(ConsoleArguments, AnUnknownPresetCommandPrintsTheSupportedOnesAndRepliesNothing)
{
    xClientConsoleInterface console;
    StdoutCapture out;
    std::string reply;
    EXPECT_TRUE(console.Execute({"preset", "frobnicate", "N"}, reply));
    EXPECT_EQ(reply, "");
    EXPECT_NE(out.Text().find("GUID= N, Command= frobnicate, Name= , Type= Local, Group= "), std::string::npos);
    EXPECT_NE(out.Text().find("Invalid Command :: Supported commands are new,delete,rename,recall,update,list\n"),
              std::string::npos);
}

// ---------------------------------------------------------------- attach state

TEST(ConsoleAttach, StateTransitionsAndTheirPlainTexts)
{
    xClientConsoleInterface console;
    std::string reply;
    console.Execute({"d"}, reply);
    EXPECT_EQ(reply, "\n Already disconnected. ");
    reply.clear();
    console.Execute({"attach"}, reply);
    EXPECT_EQ(reply, "\n Already Connected to []... ");
    EXPECT_FALSE(console.IsAttached());
}

// ---------------------------------------------------------------- dump texts

TEST(ConsoleDumps, PresetObjectWithKnownAndUnknownTypes)
{
    for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{
             {1, "Local"}, {2, "Speaker"}, {4, "Scene"}, {8, "System"}, {16, "Unknown"}, {0, "Unknown"}}) {
        Veyra::PresetInfo preset;
        preset.type = code;
        preset.name = "Warm";
        preset.group = "G";
        preset.checksum = "ab";
        preset.modifiedTime = "t";
        std::string text = "x";
        Veyra::DumpPresetInfo(preset, text);
        EXPECT_EQ(text, "x{ \"Type\":\"" + name +
                            "\", \"Name\":\"Warm\", \"Group\":\"G\", \"Checksum\":\"ab\", \"Modified Time\":\"t\" }");
    }
}

TEST(ConsoleDumps, InterfaceObjectAndAdapterText)
{
    Veyra::InterfaceAdapterInfo adapter;
    adapter.isUp = true;
    adapter.isActive = true;
    adapter.dns1 = "9.9.9.9";
    adapter.name = "lo";
    adapter.mac = "00:11";
    adapter.ipv4 = "127.0.0.1";
    adapter.ipv6 = "::1";
    adapter.subnetMask = "255.0.0.0";
    adapter.gateway = "0.0.0.0";
    std::string text;
    Veyra::DumpInterfaceAdapter(adapter, text);
    EXPECT_EQ(text, "\n{ \"isUP\":\"1\", \"isActive\":\"1\", \"dhcp\":\"0\", \"dynaDNS\":\"0\", \"Name\":\"lo\", "
                    "\"MAC\":\"00:11\", \"IPv4\":\"127.0.0.1\", \"IPv6\":\"::1\", \"Subnet\":\"255.0.0.0\", "
                    "\"Gateway\":\"0.0.0.0\" }");
    EXPECT_EQ(adapter.ToText(), " ==Interface Adapter== Is UP: 1, Active::1, DHCP:0, Name: lo\n\t MAC: 00:11, IPv4: "
                                "127.0.0.1, IPv6: ::1, Mask: 255.0.0.0, GW: 0.0.0.0");
}

TEST(ConsoleDumps, DiscoveredDeviceObjectWithStateNamesAndStatic)
{
    Veyra::CNetDeviceInfo device("N-1");
    device.name = "Left \"main\"";
    device.className = "Speaker";
    device.netState = 2;
    device.ip = "10.0.0.2";
    std::string text;
    Veyra::DumpDiscoveredDevice(device, text);
    EXPECT_EQ(text, "\n{ \"guid\" : \"N-1\", \"net state\" : \"CONNECTED\", \"name\" : \"Left \"main\"\", "
                    "\"dev state\" : \"\", \"class\" : \"Speaker\", \"label\" : \"\", \"location\" : \"\", "
                    "\"container\" : \"\", \"matched guid\" : \"\", \"version\" : \"\", \"dhcp\" : \"Static\", "
                    "\"ip\" : \"10.0.0.2\", \"subnet\" : \"\", \"gateway\" : \"\", \"mac\" : \"\", "
                    "\"manufacturer\" : \"\", \"family\" : \"\", \"model\" : \"\", \"serial\" : \"\", "
                    "\"fingerprint\" : \"\", \"locating\" : \"\", \"descriptorVersion\" : \"\" }");
    for (const auto& [state, name] : std::vector<std::pair<int, std::string>>{
             {0, "UNKNOWN"}, {1, "NEW"}, {5, "DISCO UPDATE"}, {8, "CONNECTING"}, {9, "UNKNOWN"}}) {
        device.netState = state;
        device.dhcp = true;
        text.clear();
        Veyra::DumpDiscoveredDevice(device, text);
        EXPECT_NE(text.find("\"net state\" : \"" + name + "\""), std::string::npos) << state;
        EXPECT_NE(text.find("\"dhcp\" : \"DHCP\""), std::string::npos);
    }
}

TEST(ConsoleDumps, SimulatedDeviceEndsWithBareFlags)
{
    Veyra::CSimDeviceInfo device("S-1");
    device.online = true;
    std::string text;
    Veyra::DumpSimulatedDevice(device, text);
    EXPECT_EQ(text.substr(0, 18), "{ \"guid\" : \"S-1\", ");
    EXPECT_TRUE(EndsWith(text, "\"matched guid\" : \"\", \"online\" : 1, \"connected\" : 0 }"));
}

TEST(ConsoleDumps, PropertiesBlockWithAndWithoutEnumNames)
{
    ParameterProperties properties;
    properties.name = "Mute";
    properties.className = "tavrin.common.enum";
    std::string text;
    Veyra::DumpParameterProperties(properties, text);
    EXPECT_EQ(text, "\n Properties: \n     Name: Mute\n     Class Name: tavrin.common.enum\n     Min Value: "
                    "\n     Max Value: \n     Default Value: \n     Step Size: \n     Flags: \n     Access: "
                    "\n     Parent Name: \n     Parent Class Name: \n     Scale Marks: \n     Enum List: ");
    properties.enums = {"Off", "On"};
    text.clear();
    Veyra::DumpParameterProperties(properties, text);
    EXPECT_TRUE(EndsWith(text, "\n     Enum List: \"Off\", \"On\", "));
}

TEST(ConsoleReplyWriters, MembersArraysAndTheTrailingComma)
{
    std::string reply;
    xClientConsoleInterface::OpenArray(reply, "K");
    xClientConsoleInterface::CloseArray(reply);
    EXPECT_EQ(reply, " \"K\" : [\n ]");
    reply.clear();
    xClientConsoleInterface::AppendIntMember(reply, "n", -3);
    xClientConsoleInterface::AppendBoolMember(reply, "b", true);
    xClientConsoleInterface::AppendTextMember(reply, "t", "v");
    reply += ',';
    xClientConsoleInterface::DropTrailingComma(reply);
    EXPECT_EQ(reply, " \"n\" : -3 \"b\" : 1 \"t\" : \"v\"");
}

// ---------------------------------------------------------------- over a facade

class ConsoleOverFacade : public TestSupport::TempFolderTest {
protected:
    ConsoleOverFacade() : facade(*fake.bridge), console(facade.Console())
    {
        facade.SetModelStorageRoot(folder.string());
    }
    ~ConsoleOverFacade() override { facade.Stop(); }

    void AddSpeaker(const std::string& name, const std::string& guid)
    {
        ASSERT_TRUE(
            facade.AddSimulatedDevice(name, guid, ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}));
    }
    std::string Run(const Tokens& tokens)
    {
        std::string reply;
        EXPECT_TRUE(console.Execute(tokens, reply));
        return reply;
    }

    FakeLibrary fake;
    veyraInterface facade;
    xClientConsoleInterface& console; // the facade's own
};

TEST_F(ConsoleOverFacade, ListWithNoneAndWithTwoDevices)
{
    EXPECT_EQ(Run({"list"}), " \"Simulated Devices\" : [\n ]");
    AddSpeaker("One", "G-1");
    AddSpeaker("Two", "G-2");
    const std::string reply = Run({"l"});
    // The implementation's order; each device once, numbered from 0.
    EXPECT_EQ(reply.rfind(" \"Simulated Devices\" : [\n { \"no\" : 0, \"name\" : \"", 0), 0u) << reply;
    EXPECT_NE(reply.find(" \"tavrin.odalin.t4\" },\n { \"no\" : 1, \"name\" : \""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"name\" : \"One\", \"guid\" : \"G-1\", \"class\" : \"tavrin.odalin.t4\""),
              std::string::npos);
    EXPECT_NE(reply.find("\"name\" : \"Two\", \"guid\" : \"G-2\""), std::string::npos);
    EXPECT_TRUE(EndsWith(reply, "\"tavrin.odalin.t4\" }\n ]")) << reply;
}

TEST_F(ConsoleOverFacade, SimInfoSimChecksumAndTreeOfAKnownAndAnUnknownDevice)
{
    AddSpeaker("One", "G-1");
    std::string info = Run({"siminfo", "G-1"});
    EXPECT_EQ(info.rfind(" \"Device Info\" : [{ \"guid\" : \"G-1\", \"name\" : \"One\"", 0), 0u);
    EXPECT_TRUE(EndsWith(info, " }\n ]")) << info;
    EXPECT_EQ(Run({"siminfo", "G-9"}), " \"error\" : \"Invalid guid\"");

    std::string reply = "prior";
    console.Execute({"simchecksum", "G-9"}, reply);
    EXPECT_EQ(reply, "prior \"guid\" : \"G-9\", \"error\" : \"Not found\",");
    const std::string sum = Run({"simchecksum", "G-1"});
    EXPECT_EQ(sum.rfind(" \"guid\" : \"G-1\", \"checksum\" : \"", 0), 0u);
    EXPECT_EQ(sum.back(), ',');

    EXPECT_FALSE(Run({"tree", "G-1"}).empty());
    EXPECT_EQ(Run({"tree", "G-9"}), " \"error\" : \"Invalid guid\"");
    EXPECT_EQ(Run({"treeo", "G-9"}), " \"error\" : \"Invalid guid\"");
    EXPECT_EQ(Run({"treeo", "G-1", "/No/Such"}), " \"error\" : \"Invalid guid or path\"");
    EXPECT_EQ(Run({"treep", "G-9", "/"}), " \"error\" : \"Invalid guid or path\"");
}

TEST_F(ConsoleOverFacade, AttachKeepsTheFirstClientAndDetachReportsIt)
{
    AddSpeaker("One", "G-1");
    AddSpeaker("Two", "G-2");
    EXPECT_EQ(Run({"a", "G-9"}), "\n Client not found... ");
    EXPECT_FALSE(console.IsAttached());
    EXPECT_EQ(Run({"a", "G-1"}), "\n Connected to [G-1]. ");
    EXPECT_EQ(Run({"attach", "G-2"}), "\n Already Connected to [G-1]... ");
    EXPECT_EQ(console.AttachedGuid(), "G-1");
    EXPECT_EQ(Run({"detach"}), "\n DisConnected from[G-1]. ");
    EXPECT_EQ(Run({"d"}), "\n Already disconnected. ");
}

TEST_F(ConsoleOverFacade, DeleteAnswersTheGuidAndRemovesTheDevice)
{
    AddSpeaker("One", "G-1");
    EXPECT_EQ(Run({"del", "G-1"}), " \"guid\" : \"G-1\"");
    EXPECT_EQ(Run({"list"}), " \"Simulated Devices\" : [\n ]");
}

TEST_F(ConsoleOverFacade, SetGetAndBumpAParameterOfASimulatedDevice)
{
    AddSpeaker("One", "G-1");
    const std::string path = "/Audio/User/Gain/Group 3/Actual Level";
    std::string before;
    ASSERT_TRUE(facade.GetParameter("G-1", path, before, "string")) << "path of the T4 design";

    const std::string set = Run({"setparam", "G-1", path, "-6"});
    std::string shown;
    facade.GetParameter("G-1", path, shown, "string");
    EXPECT_NE(shown, before);
    EXPECT_EQ(set, " \"guid\" : \"G-1\", \"path\" : \"" + path + "\", \"value\" : \"" + shown + "\"");
    std::string afterSet;
    facade.GetParameter("G-1", path, afterSet, "number");
    EXPECT_EQ(Run({"getparam", "G-1", path, "number"}),
              " \"guid\" : \"G-1\", \"path\" : \"" + path + "\", \"value\" : \"" + afterSet + "\"");
    EXPECT_EQ(Run({"getparam", "G-9", path}), " \"error\" : \"Invalid parameters\"");
    EXPECT_EQ(Run({"setparam", "G-9", path, "1"}), " \"error\" : \"Invalid parameters\"");

    EXPECT_EQ(Run({"bump", "G-1", path, "-3"}).rfind(" \"guid\" : \"G-1\", \"path\" : \"" + path, 0), 0u);
    std::string afterBump;
    facade.GetParameter("G-1", path, afterBump, "number");
    EXPECT_NE(afterBump, afterSet);

    StdoutCapture out;
    std::string reply = "kept";
    console.Execute({"bump", "G-1", path, "abc"}, reply);
    EXPECT_EQ(reply, "kept");
    EXPECT_EQ(out.Text(), "Exeption -> invalid stol argument\n");
    console.Execute({"bump", "G-1", path, "99999999999"}, reply);
    EXPECT_EQ(reply, "kept");
    EXPECT_NE(out.Text().find("Exeption -> stol argument out of range\n"), std::string::npos);
}

TEST_F(ConsoleOverFacade, ParamPropWritesThePropertiesBlock)
{
    AddSpeaker("One", "G-1");
    const std::string reply = Run({"paramProp", "G-1", "/Audio/User/Gain/Group 3/Actual Level"});
    EXPECT_EQ(reply.rfind("\n Properties: \n     Name: Actual Level\n     Class Name: ", 0), 0u);
    EXPECT_NE(reply.find("\n     Enum List: "), std::string::npos);
}

TEST_F(ConsoleOverFacade, DiscoAndNetInfoListDiscoveredDevices)
{
    InterfaceConfiguration configuration;
    configuration.name = "Malvent";
    configuration.guid = "{gw}";
    configuration.className = "Malvent.Gateway";
    ASSERT_TRUE(facade.Configure(configuration));
    facade.Start(0);
    EXPECT_EQ(Run({"disco"}), " \"Discoverd Devices\" : [\n ]");

    auto device = std::make_shared<Veyra::CDiscoveredDevice>("N-1");
    device->name = "Left";
    device->netState = 4;
    fake.bridge->SetDiscoveredDevice(device);
    const std::string disco = Run({"disco"});
    EXPECT_EQ(disco.rfind(" \"Discoverd Devices\" : [\n{ \"guid\" : \"N-1\", \"net state\" : \"LOST\", ", 0), 0u);
    EXPECT_TRUE(EndsWith(disco, " }\n ]")) << disco;
    const std::string info = Run({"netinfo", "N-1"});
    EXPECT_EQ(info.rfind(" \"Device Info\" : [\n{ \"guid\" : \"N-1\"", 0), 0u);
    EXPECT_EQ(Run({"netinfo", "N-9"}), " \"error\" : \"Invalid guid\"");
    EXPECT_EQ(Run({"getGuid", "Left"}), " \"name\" : \"Left\", \"guid\" : \"N-1\"");
    EXPECT_EQ(Run({"getGuid", "Nobody"}), " \"name\" : \"Nobody\", \"guid\" : \"\"");
}

TEST_F(ConsoleOverFacade, PresetListOfASimulatedDeviceAndCommandsThatAnswerNothing)
{
    AddSpeaker("One", "G-1");
    StdoutCapture out;
    EXPECT_EQ(Run({"preset", "new", "G-1", "Local", "Warm"}), "");
    const std::string all = Run({"preset", "list", "G-1"});
    EXPECT_EQ(all.rfind(" \"Presets: \" : [", 0), 0u);
    EXPECT_NE(all.find("{ \"Type\":\"Local\", \"Name\":\"Warm\""), std::string::npos);
    EXPECT_TRUE(EndsWith(all, " }\n ]")) << all;
    EXPECT_EQ(Run({"preset", "list", "G-1", "Scene"}).find("Warm"), std::string::npos);
    EXPECT_NE(out.Text().find("GUID= G-1, Command= new, Name= Warm, Type= Local, Group= "), std::string::npos);

    // Pairing and listener commands answer nothing whatever the facade returns.
    for (const Tokens& tokens : std::vector<Tokens>{{"match", "G-1", "N-1"},
                                                    {"match", "G-1", "N-1", "false"},
                                                    {"unmatch", "G-1"},
                                                    {"goonline", "G-1"},
                                                    {"gooffline", "G-1"},
                                                    {"usub", "G-1", "h"},
                                                    {"lsub"},
                                                    {"removeListener", "127.0.0.1", "70000"}})
        EXPECT_EQ(Run(tokens), "") << tokens[0];
}

} // namespace

namespace {

TEST_F(ConsoleOverFacade, PortTokensKeepTheirLowSixteenBitsAndListenerFormsByTokenCount)
{
    struct Case {
        Tokens tokens;
        std::uint32_t port;
    };
    for (const Case& c :
         std::vector<Case>{{{"addListener", "127.0.0.1", "70000"}, 4464u},
                           {{"addListener", "127.0.0.2", " +4000x"}, 4000u},
                           {{"addListener", "127.0.0.3", "abc"}, 0u},
                           {{"addListener", "127.0.0.4", "4001", "255.0.0.0", "true", "mac", "gw"}, 4001u}}) {
        EXPECT_EQ(Run(c.tokens), "") << c.tokens[1];
        bool found = false;
        for (const auto& registered : fake.bridge->RegisteredInterfaces())
            found = found || (registered.address == c.tokens[1] && registered.port == c.port);
        EXPECT_TRUE(found) << c.tokens[1] << " on " << c.port;
    }
    EXPECT_EQ(Run({"removeListener", "127.0.0.1", "70000"}), "");
    for (const auto& registered : fake.bridge->RegisteredInterfaces())
        EXPECT_NE(registered.address, "127.0.0.1");
}

TEST_F(ConsoleOverFacade, ExecAndPresetFactoryResetGoThroughTheFacade)
{
    LogLines log;
    StdoutCapture out;
    EXPECT_EQ(Run({"exec", "N-1", "/", "reset", "System"}), "");
    EXPECT_EQ(log.Matching("Network GUID=N-1, Param=/, Command=reset").size(), 1u);

    // Neither simulated nor discovered: nothing to clear, and the exec "reset" with its one empty
    // argument still goes out (the bridge refuses it: its driver is not running).
    EXPECT_EQ(Run({"PresetsReset", "N-9"}), "");
    EXPECT_EQ(log.Matching("Network GUID=N-9, Path=/, Command=reset").size(), 1u);
    EXPECT_NE(out.Text().find("xClientConsoleInterface ::In execPresetReset\n<Arg> \n"), std::string::npos)
        << out.Text();

    // A simulated device clears its own presets; nothing goes to a network device.
    AddSpeaker("One", "G-1");
    EXPECT_EQ(Run({"preset", "new", "G-1", "Local", "Warm"}), "");
    ASSERT_NE(Run({"preset", "list", "G-1", "Local"}).find("\"Name\":\"Warm\""), std::string::npos);
    EXPECT_EQ(Run({"PresetsReset", "G-1"}), "");
    EXPECT_EQ(Run({"preset", "list", "G-1", "Local"}).find("\"Name\":\"Warm\""), std::string::npos);
    EXPECT_TRUE(log.Matching("Network GUID=G-1").empty());
}

TEST_F(ConsoleOverFacade, PresetRenameNeedsSevenTokensAndRenames)
{
    AddSpeaker("One", "G-1");
    StdoutCapture out;
    EXPECT_EQ(Run({"preset", "new", "G-1", "Local", "Warm"}), "");
    EXPECT_EQ(Run({"preset", "rename", "G-1", "Local", "Warm", ""}), " \"error\" : \"Insufficient Arguments...\"");
    EXPECT_EQ(Run({"preset", "rename", "G-1", "Local", "Warm", "", "Cool"}), "");
    const std::string listed = Run({"preset", "list", "G-1", "Local"});
    EXPECT_NE(listed.find("\"Name\":\"Cool\""), std::string::npos) << listed;
    EXPECT_EQ(listed.find("\"Name\":\"Warm\""), std::string::npos) << listed;
}

} // namespace
