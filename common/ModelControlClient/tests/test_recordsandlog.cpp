// Device and preset records, value-format names, and the client log's sinks.

#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"
#include "records/deviceinfo.h"
#include "records/presetinfo.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Veyra;

TEST(DeviceRecords, ARecordFromAGuidHoldsOnlyTheGuid)
{
    const CDeviceInfo info("GUID-7");
    EXPECT_EQ(info.guid, "GUID-7");
    for (const std::string* text :
         {&info.className, &info.name, &info.label, &info.location, &info.container, &info.matchedGuid,
          &info.manufacturer, &info.family, &info.model, &info.fingerprint, &info.locating})
        EXPECT_TRUE(text->empty());
    EXPECT_FALSE(info.matched);
}

TEST(DeviceRecords, ANetworkRecordCopiesEveryField)
{
    CNetDeviceInfo info("GUID-N");
    info.className = "tavrin.odalin.t4";
    info.name = "Left";
    info.matchedGuid = "SIM-1";
    RefreshMatched(info);
    info.netState = 3;
    info.deviceState = "Running";
    info.ip = "127.0.0.2";
    info.mac = "00:11:22:33:44:55";
    info.dhcp = true;
    info.connected = true;
    info.serialNumber = "SN1";
    const CNetDeviceInfo copy = info;
    EXPECT_EQ(copy.guid, "GUID-N");
    EXPECT_EQ(copy.className, "tavrin.odalin.t4");
    EXPECT_EQ(copy.name, "Left");
    EXPECT_EQ(copy.matchedGuid, "SIM-1");
    EXPECT_TRUE(copy.matched);
    EXPECT_EQ(copy.netState, 3);
    EXPECT_EQ(copy.deviceState, "Running");
    EXPECT_EQ(copy.ip, "127.0.0.2");
    EXPECT_EQ(copy.mac, "00:11:22:33:44:55");
    EXPECT_TRUE(copy.dhcp);
    EXPECT_TRUE(copy.connected);
    EXPECT_EQ(copy.serialNumber, "SN1");

    CDeviceInfo unpaired = copy;
    unpaired.matchedGuid.clear();
    EXPECT_FALSE(RefreshMatched(unpaired));
    EXPECT_FALSE(unpaired.matched);
}

TEST(PresetRecords, TypeNamesCodesAndMasks)
{
    struct Case {
        std::int32_t code;
        const char* name;
        std::uint32_t mask;
    };
    const Case cases[] = {{1, "Local", 0x10},  {2, "Speaker", 0x80}, {4, "Scene", 0x08},
                          {8, "System", 0x40}, {0, "Unknown", 0},    {3, "Unknown", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PresetInfo::PresetTypeName(c.code), c.name) << c.code;
        EXPECT_EQ(PresetTypeMask(c.code), c.mask) << c.code;
        if (c.code == 1 || c.code == 2 || c.code == 4 || c.code == 8) {
            EXPECT_EQ(PresetTypeCode(c.name), c.code);
        }
    }
    EXPECT_EQ(PresetTypeCode("Provisioning"), 0);
    EXPECT_EQ(PresetTypeCode("local"), 0);
}

TEST(ValueFormats, NamesInAnyCase)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"number", 1},     {"NUMBER", 1},          {"norm", 2},    {"Norm", 2},
        {"string", 4},     {"default", 4},         {"DEFAULT", 4}, {"variant", 8},
        {"Variant", 8},    {"normalized", 0xE000}, {"", 0xE000},   {"numbers", 0xE000},
        {"numbe", 0xE000}, {"sTrInG", 4},          {"NORM", 2},    {"string ", 0xE000}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(ParseValueFormat(name), code) << name;
    EXPECT_STREQ(ValueFormatName(1), "number");
    EXPECT_STREQ(ValueFormatName(3), "number");
    EXPECT_STREQ(ValueFormatName(2), "norm");
    EXPECT_STREQ(ValueFormatName(4), "string");
    EXPECT_STREQ(ValueFormatName(8), "variant");
    EXPECT_STREQ(ValueFormatName(0x10), "INVALID");
}

std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ClientLog, FileSinksTakeLinesUpToTheirVerbosity)
{
    TestSupport::TempFolder folder;
    const std::string path = (folder / "veyraClient.log").string();
    ASSERT_TRUE(ClientLog::AddFile(path, true, ClientLog::Verbosity::Info));
    VCLIENT_INFO("first info");
    VCLIENT_ERROR("an error");
    VCLIENT_TRACE("a trace");
    {
        VCLIENT_SCOPE("Scoped");
    }
    EXPECT_TRUE(ClientLog::RemoveSink(path));
    EXPECT_FALSE(ClientLog::RemoveSink(path));
    VCLIENT_INFO("after removal");

    std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 3u); // header, info, error
    EXPECT_NE(lines[1].find("INFO| first info"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("test_recordsandlog.cpp:"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("ERR| an error"), std::string::npos) << lines[2];

    // Appending keeps what was there; verbosity 9 takes traces and scopes too.
    ASSERT_TRUE(ClientLog::AddFile(path, false, ClientLog::Verbosity::Max));
    VCLIENT_TRACE("a trace");
    {
        VCLIENT_SCOPE("Scoped");
    }
    ClientLog::RemoveSink(path);
    lines = linesOf(path);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[4].find("1| a trace"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("2| { Scoped"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find(": Scoped"), std::string::npos) << lines[6];

    EXPECT_FALSE(ClientLog::AddFile((folder / "missing" / "x.log").string(), true, 0));
}

TEST(ClientLog, LinesFromManyThreadsStayWhole)
{
    TestSupport::TempFolder folder;
    const std::string path = (folder / "threads.log").string();
    ASSERT_TRUE(ClientLog::AddFile(path, true, ClientLog::Verbosity::Info));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                VCLIENT_INFO("thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
        });
    for (std::thread& thread : threads)
        thread.join();
    ClientLog::RemoveSink(path);
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 1u + 8u * 200u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].size() - 4), " end") << lines[i];
}

} // namespace
