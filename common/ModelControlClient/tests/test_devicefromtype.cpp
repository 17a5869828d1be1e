// A device made from its type's model (the way the implementation makes every device of a type
// after the first) against the same device made from the definition and design files: the same
// values, flags, ranges, attributes, checksum, presets and preset files, and the same answers to
// the same changes afterwards; the type's later devices, which copy what its first one read, alike
// and each with values of its own. One case per design file of the tree. And a device's first start, whose
// preset files go into a new folder at once.

#include "client_test_support.h"

#include "client/modelpaths.h"
#include "client/valuetext.h"
#include "impl/devicetypes.h"
#include "presets/veyraclientpresetstorage.h"
#include "records/presetinfo.h"

#include "veyra/objects/modelobject.h"
#include "veyra/parameters/attributebase.h"
#include "veyra/parameters/parameterbase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
namespace fs = std::filesystem;

// The presets' version is drawn at random by every device, whichever way it is made.
const std::string RandomVersion = "/Presets/Version";

// Every value of the model a caller can see, one line each, in the path table's order.
std::vector<std::string> valuesOf(veyraClient& client)
{
    std::vector<std::string> lines;
    const ModelPathTable& table = *client.GetPathTable();
    for (std::size_t i = 0; i < table.parameterCount(); ++i) {
        const std::string& path = table.parameterPath(i);
        if (path == RandomVersion)
            continue;
        ParameterBase* parameter = client.FindParameter(path);
        if (!parameter) {
            lines.push_back(path + " missing");
            continue;
        }
        std::string variant;
        std::string text;
        client.GetParameter(path, variant, "variant");
        client.GetParameter(path, text, "string");
        lines.push_back(path + " = " + variant + " | " + text + " flags " + std::to_string(parameter->getFlags(false)) +
                        (parameter->isDefault() ? " default" : ""));
    }
    return lines;
}

// Every parameter's range, default, step, own flags and law, one line each, in the path table's order.
std::vector<std::string> rangesOf(veyraClient& client)
{
    std::vector<std::string> lines;
    const ModelPathTable& table = *client.GetPathTable();
    for (std::size_t i = 0; i < table.parameterCount(); ++i) {
        const std::string& path = table.parameterPath(i);
        ParameterBase* parameter = client.FindParameter(path);
        if (!parameter) {
            lines.push_back(path + " missing");
            continue;
        }
        std::string line = path + " " + parameter->getClassName() + " state " +
                           std::to_string(parameter->getStateFlags()) + " resolved " +
                           std::to_string(parameter->getFlags(true));
        for (const char* name : {"StepSize", "Min", "Max", "Default", "Instance_Flags"})
            line += std::string(" ") + name + " " + parameter->getAttributeByName(name).toString();
        lines.push_back(line);
    }
    return lines;
}

// The objects' attributes, their paths and the configuration path.
std::vector<std::string> structureOf(veyraClient& client)
{
    std::vector<std::string> lines{"configuration " + client.GetConfigurationPath()};
    const ModelPathTable& table = *client.GetPathTable();
    for (std::size_t i = 0; i < table.objectCount(); ++i) {
        const std::string& path = table.objectPath(i);
        ModelObject* object = client.FindObject(path);
        if (!object) {
            lines.push_back(path + " missing");
            continue;
        }
        std::vector<std::uint16_t> ids;
        object->listAttributeIds(ids, internalCaller);
        for (std::uint16_t id : ids) {
            const AttributeBase* attribute = object->peekAttribute(id);
            lines.push_back(path + " @" + std::to_string(id) + " " + (attribute ? attribute->getValueText() : "?"));
        }
    }
    return lines;
}

// The preset lists the client keeps, without their times.
std::vector<std::string> presetListsOf(veyraClient& client)
{
    std::vector<std::string> lines;
    for (const auto& [type, list] : *client.GetPresetGroups())
        for (const PresetInfo& info : list)
            lines.push_back(std::to_string(type) + " " + info.group + "/" + info.name + " " + info.checksum);
    return lines;
}

std::string describe(const std::string& line)
{
    return line;
}
std::string describe(const std::pair<const std::string, std::string>& file)
{
    return file.first + " (" + std::to_string(file.second.size()) + " bytes): " + file.second.substr(0, 300);
}

// Every file below the folder, by its path inside it, with its content.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder))
        return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (entry.is_directory()) {
            files[name + "/"] = std::string();
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        files[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The lines where two listings differ (at most a few), for a readable failure.
template <class Lines>
::testing::AssertionResult sameLines(const Lines& made, const Lines& expected)
{
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (const auto& line : made)
        a.push_back(describe(line));
    for (const auto& line : expected)
        b.push_back(describe(line));
    if (a == b)
        return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << a.size() << " lines against " << b.size() << "; first differences:";
    int shown = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) && shown < 5; ++i) {
        const std::string one = i < a.size() ? a[i] : "(none)";
        const std::string two = i < b.size() ? b[i] : "(none)";
        if (one != two) {
            out << "\n  from type:  " << one << "\n  from files: " << two;
            ++shown;
        }
    }
    return ::testing::AssertionFailure() << out.str();
}

class DeviceFromTypeTest : public ClientTest::ClientModelTest, public ::testing::WithParamInterface<const char*> {
protected:
    static constexpr const char* Guid = "{5E1A-0001}";

    void SetUp() override
    {
        ClientTest::ClientModelTest::SetUp();
        const std::string code = GetParam();
        design = ClientTest::designFile(code);
        // The old way: this device's own model read from the files.
        fromFiles = std::make_unique<veyraClient>(Guid, *context, "fromfiles");
        ASSERT_TRUE(fromFiles->Load("Speaker", design, ClientTest::classFiles(), {}, {}));

        // The new way: the type's first device (another GUID) made from the files, then this
        // device from the type, as the implementation does it.
        first = std::make_unique<veyraClient>("{5E1A-0000}", *context, "fromtype");
        ASSERT_TRUE(first->Load("First", design, ClientTest::classFiles(), {}, {}));
        types.remember(design, ClientTest::classFiles(), *first);
        DeviceTypes::Type* type = types.find(design, ClientTest::classFiles());
        ASSERT_NE(type, nullptr);
        fromType = std::make_unique<veyraClient>(Guid, *context, "fromtype");
        ASSERT_TRUE(
            fromType->LoadFromStream("Speaker", type->model, {}, {}, type->paths, type->presets, type->records));
    }
    void TearDown() override
    {
        fromType.reset();
        first.reset();
        fromFiles.reset();
        ClientTest::ClientModelTest::TearDown();
    }

    void expectAlike(const std::string& when)
    {
        EXPECT_TRUE(sameLines(valuesOf(*fromType), valuesOf(*fromFiles))) << when;
        EXPECT_EQ(fromType->GetChecksum(), fromFiles->GetChecksum()) << when;
    }

    std::string design;
    DeviceTypes types;
    std::unique_ptr<veyraClient> fromFiles;
    std::unique_ptr<veyraClient> first;
    std::unique_ptr<veyraClient> fromType;
};

TEST_P(DeviceFromTypeTest, HoldsWhatTheDeviceMadeFromItsFilesHolds)
{
    ASSERT_TRUE(fromFiles && fromType);
    const std::vector<std::string> values = valuesOf(*fromFiles);
    EXPECT_GT(values.size(), 50u);
    EXPECT_TRUE(sameLines(valuesOf(*fromType), values));
    EXPECT_TRUE(sameLines(structureOf(*fromType), structureOf(*fromFiles)));
    EXPECT_EQ(fromType->GetChecksum(), fromFiles->GetChecksum());
    ASSERT_NE(fromType->GetChecksumParameters(), nullptr);
    EXPECT_EQ(fromType->GetChecksumParameters()->size(), fromFiles->GetChecksumParameters()->size());
    EXPECT_EQ(fromType->GetDeviceName(), fromFiles->GetDeviceName());
    EXPECT_TRUE(sameLines(presetListsOf(*fromType), presetListsOf(*fromFiles)));

    // The device from the type started into a root made already: its files wait for a change.
    const std::map<std::string, std::string> files = filesIn(fs::path("fromfiles") / Guid);
    EXPECT_FALSE(files.empty());
    EXPECT_TRUE(fromType->GetPresetStorage()->HoldsUnwritten());
    ASSERT_TRUE(fromType->GetPresetStorage()->WriteHeld());
    EXPECT_TRUE(sameLines(filesIn(fs::path("fromtype") / Guid), files));
}

TEST_P(DeviceFromTypeTest, ALaterDeviceOfTheTypeHoldsWhatTheDeviceMadeFromItsFilesHolds)
{
    ASSERT_TRUE(fromFiles && fromType);
    // The type's second device made from its model copies what the first one read there.
    DeviceTypes::Type* type = types.find(design, ClientTest::classFiles());
    ASSERT_NE(type, nullptr);
    auto second = std::make_unique<veyraClient>(Guid, *context, "second");
    ASSERT_TRUE(second->LoadFromStream("Speaker", type->model, {}, {}, type->paths, type->presets, type->records));
    EXPECT_TRUE(sameLines(valuesOf(*second), valuesOf(*fromFiles)));
    EXPECT_TRUE(sameLines(rangesOf(*second), rangesOf(*fromFiles)));
    EXPECT_TRUE(sameLines(rangesOf(*fromType), rangesOf(*fromFiles)));
    EXPECT_TRUE(sameLines(structureOf(*second), structureOf(*fromFiles)));
    EXPECT_EQ(second->GetChecksum(), fromFiles->GetChecksum());
    ASSERT_NE(second->GetChecksumParameters(), nullptr);
    EXPECT_EQ(second->GetChecksumParameters()->size(), fromFiles->GetChecksumParameters()->size());
    EXPECT_TRUE(sameLines(presetListsOf(*second), presetListsOf(*fromFiles)));
    EXPECT_TRUE(sameLines(filesIn(fs::path("second") / Guid), filesIn(fs::path("fromfiles") / Guid)));

    // Its values are its own: every writable one stepped leaves the type's other devices as they were.
    const std::vector<std::string> before = valuesOf(*fromType);
    const std::vector<std::string> ranges = rangesOf(*fromType);
    const ModelPathTable& table = *second->GetPathTable();
    std::size_t stepped = 0;
    for (std::size_t i = 0; i < table.parameterCount(); ++i) {
        const std::string& path = table.parameterPath(i);
        ParameterBase* parameter = second->FindParameter(path);
        if (parameter && !parameter->isSensor() && !parameter->isReadOnly() && second->BumpParamBySteps(path, 3))
            ++stepped;
    }
    EXPECT_GT(stepped, 20u);
    EXPECT_NE(second->GetChecksum(), fromFiles->GetChecksum());
    EXPECT_TRUE(sameLines(valuesOf(*fromType), before));
    EXPECT_TRUE(sameLines(rangesOf(*fromType), ranges));
    type = types.find(design, ClientTest::classFiles());
    ASSERT_NE(type, nullptr);
    auto third = std::make_unique<veyraClient>("{5E1A-0003}", *context, "third");
    ASSERT_TRUE(third->LoadFromStream("Speaker", type->model, {}, {}, type->paths, type->presets, type->records));
    EXPECT_TRUE(sameLines(valuesOf(*third), valuesOf(*fromFiles)));
    EXPECT_TRUE(sameLines(rangesOf(*third), rangesOf(*fromFiles)));
    EXPECT_EQ(third->GetChecksum(), fromFiles->GetChecksum());
}

TEST_P(DeviceFromTypeTest, AnswersTheSameChangesAlike)
{
    ASSERT_TRUE(fromFiles && fromType);
    // Every writable value of the model stepped in turn, on both: what the model's rules derive
    // from each change (totals, units, flags) must come out the same.
    const ModelPathTable& table = *fromFiles->GetPathTable();
    std::size_t stepped = 0;
    for (std::size_t i = 0; i < table.parameterCount(); ++i) {
        const std::string& path = table.parameterPath(i);
        ParameterBase* parameter = fromFiles->FindParameter(path);
        if (!parameter || parameter->isSensor() || parameter->isReadOnly())
            continue;
        const bool one = fromFiles->BumpParamBySteps(path, 3);
        const bool two = fromType->BumpParamBySteps(path, 3);
        EXPECT_EQ(one, two) << path;
        ++stepped;
        // The whole model compared now and then; the checksum after every step.
        EXPECT_EQ(fromType->GetChecksum(), fromFiles->GetChecksum()) << path;
        if (stepped % 40 == 0)
            expectAlike("after " + path);
    }
    EXPECT_GT(stepped, 20u);
    expectAlike("at the end");

    // A preset stored and recalled on both leaves the same files.
    EXPECT_EQ(fromType->PresetStore("Preset 1", 1, ""), fromFiles->PresetStore("Preset 1", 1, ""));
    ASSERT_TRUE(fromType->GetPresetStorage()->WriteHeld());
    EXPECT_TRUE(sameLines(filesIn(fs::path("fromtype") / Guid), filesIn(fs::path("fromfiles") / Guid)));
}

TEST_P(DeviceFromTypeTest, ADeviceChangedAfterItsStartLeavesItsTypesOtherDevicesAsTheyWere)
{
    ASSERT_TRUE(fromFiles && fromType);
    const std::vector<std::string> firstValues = valuesOf(*first);
    const std::vector<std::string> firstStructure = structureOf(*first);
    const std::vector<std::string> firstPresets = presetListsOf(*first);
    const std::string firstChecksum = first->GetChecksum();

    // Every writable value of the type's later device stepped, a preset stored and the name set.
    const ModelPathTable& table = *fromType->GetPathTable();
    std::size_t stepped = 0;
    for (std::size_t i = 0; i < table.parameterCount(); ++i) {
        const std::string& path = table.parameterPath(i);
        ParameterBase* parameter = fromType->FindParameter(path);
        if (parameter && !parameter->isSensor() && !parameter->isReadOnly() && fromType->BumpParamBySteps(path, 3))
            ++stepped;
    }
    EXPECT_GT(stepped, 20u);
    EXPECT_TRUE(fromType->PresetAdd("Mine", 1, ""));
    fromType->SetDeviceName("Changed");
    ASSERT_NE(fromType->GetChecksum(), firstChecksum);

    // The type's first device holds what it held.
    EXPECT_TRUE(sameLines(valuesOf(*first), firstValues));
    EXPECT_TRUE(sameLines(structureOf(*first), firstStructure));
    EXPECT_TRUE(sameLines(presetListsOf(*first), firstPresets));
    EXPECT_EQ(first->GetChecksum(), firstChecksum);

    // A device made from the type now starts as the one made from the files did.
    DeviceTypes::Type* type = types.find(design, ClientTest::classFiles());
    ASSERT_NE(type, nullptr);
    auto later = std::make_unique<veyraClient>("{5E1A-0002}", *context, "later");
    ASSERT_TRUE(later->LoadFromStream("Speaker", type->model, {}, {}, type->paths, type->presets, type->records));
    EXPECT_TRUE(sameLines(valuesOf(*later), valuesOf(*fromFiles)));
    EXPECT_TRUE(sameLines(structureOf(*later), structureOf(*fromFiles)));
    EXPECT_TRUE(sameLines(presetListsOf(*later), presetListsOf(*fromFiles)));
    EXPECT_EQ(later->GetChecksum(), fromFiles->GetChecksum());
}

INSTANTIATE_TEST_SUITE_P(EveryDesign, DeviceFromTypeTest,
                         ::testing::Values("B2", "B5", "F3", "F6", "P6", "P8", "P9", "T4", "T7"));

} // namespace

namespace {

using namespace Veyra;
namespace fs = std::filesystem;

// What happens to one of a type's files after its first device, and whether the type is still
// the one remembered.
struct FileChange {
    const char* name;
    void (*change)(const fs::path& file);
    bool kept;
};

class DeviceTypeFilesTest : public ClientTest::ClientModelTest, public ::testing::WithParamInterface<FileChange> {};

TEST_P(DeviceTypeFilesTest, ATypeIsMadeAgainOnceOneOfItsFilesChanged)
{
    // The type's files copied here, so that one of them can change.
    const fs::path design = fs::absolute("design.xml");
    fs::copy_file(ClientTest::designFile("T4"), design);
    std::vector<std::string> classes;
    for (const std::string& file : ClientTest::classFiles()) {
        const fs::path copy = fs::absolute("class-" + std::to_string(classes.size()) + ".xml");
        fs::copy_file(file, copy);
        classes.push_back(copy.string());
    }
    veyraClient device("{5E1A-0010}", *context, "types");
    ASSERT_TRUE(device.Load("Speaker", design.string(), classes, {}, {}));
    DeviceTypes types;
    types.remember(design.string(), classes, device);
    ASSERT_NE(types.find(design.string(), classes), nullptr);

    GetParam().change(classes.back());
    EXPECT_EQ(types.find(design.string(), classes) != nullptr, GetParam().kept);
    // A type that went stays gone until it is remembered again.
    if (!GetParam().kept) {
        EXPECT_EQ(types.find(design.string(), classes), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, DeviceTypeFilesTest,
                         ::testing::Values(FileChange{"Nothing", [](const fs::path&) {}, true},
                                           FileChange{"ReadAgainUnchanged",
                                                      [](const fs::path& file) {
                                                          std::ifstream in(file, std::ios::binary);
                                                          std::string text((std::istreambuf_iterator<char>(in)),
                                                                           std::istreambuf_iterator<char>());
                                                          EXPECT_FALSE(text.empty());
                                                      },
                                                      true},
                                           // A second later, the same size.
                                           FileChange{"TimeStampMoved",
                                                      [](const fs::path& file) {
                                                          fs::last_write_time(file, fs::last_write_time(file) +
                                                                                        std::chrono::seconds(1));
                                                      },
                                                      false},
                                           // Within the same second.
                                           FileChange{"TimeStampMovedByAMillisecond",
                                                      [](const fs::path& file) {
                                                          fs::last_write_time(file, fs::last_write_time(file) +
                                                                                        std::chrono::milliseconds(1));
                                                      },
                                                      false},
                                           FileChange{"Grown",
                                                      [](const fs::path& file) {
                                                          const auto time = fs::last_write_time(file);
                                                          std::ofstream(file, std::ios::binary | std::ios::app) << "\n";
                                                          fs::last_write_time(file, time);
                                                      },
                                                      false},
                                           FileChange{"Removed", [](const fs::path& file) { fs::remove(file); }, false},
                                           FileChange{"MadeAFolder",
                                                      [](const fs::path& file) {
                                                          fs::remove(file);
                                                          fs::create_directory(file);
                                                      },
                                                      false}),
                         [](const ::testing::TestParamInfo<FileChange>& info) { return std::string(info.param.name); });

} // namespace

namespace {

using namespace Veyra;
namespace fs = std::filesystem;

// Every entry below the folder with its mode.
std::map<std::string, unsigned> modesIn(const fs::path& folder)
{
    std::map<std::string, unsigned> modes;
    if (!fs::is_directory(folder))
        return modes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        struct stat found {};
        if (::lstat(entry.path().c_str(), &found) == 0)
            modes[fs::relative(entry.path(), folder).generic_string()] = static_cast<unsigned>(found.st_mode);
    }
    return modes;
}

std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A device's first start writes its presets into a new folder at once: the same files, contents
// and modes as a start into a folder that is there already (written file by file), nothing else
// left in the storage root, and a folder that is there keeps what it holds.
class DeviceFirstStartTest : public ClientTest::ClientModelTest {
protected:
    static constexpr const char* Guid = "{5E1A-0020}";

    veyraClient& start(const std::string& root)
    {
        clients.push_back(std::make_unique<veyraClient>(Guid, *context, root));
        EXPECT_TRUE(clients.back()->Load("Speaker", ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}));
        return *clients.back();
    }
};

TEST_F(DeviceFirstStartTest, WritesWhatAStartIntoAFolderMadeAlreadyWrites)
{
    fs::create_directories(fs::path("made") / Guid);
    veyraClient& intoMade = start("made");
    const std::map<std::string, std::string> files = filesIn(fs::path("made") / Guid);
    for (const char* name :
         {"System/Default", "System/Current", "System/Globals", "System/Faults", "Provisioning/mfg.provisioning"}) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_FALSE(files.at(name).empty()) << name;
    }

    // Into a new folder: the storage root there, the device's folder not yet; and with no root.
    for (const char* root : {"new", "noroot"}) {
        SCOPED_TRACE(root);
        const bool held = std::string(root) == "new";
        if (held)
            fs::create_directories(root);
        veyraClient& intoNew = start(root);
        // A new folder's files wait for the device's first change, its presets listed and read
        // from what is held meanwhile.
        EXPECT_EQ(fs::exists(fs::path(root) / Guid), !held);
        EXPECT_EQ(intoNew.GetPresetStorage()->HoldsUnwritten(), held);
        EXPECT_TRUE(sameLines(presetListsOf(intoNew), presetListsOf(intoMade)));
        EXPECT_TRUE(intoNew.GetPresetStorage()->WriteHeld());
        EXPECT_TRUE(sameLines(filesIn(fs::path(root) / Guid), files));
        EXPECT_EQ(modesIn(fs::path(root) / Guid), modesIn(fs::path("made") / Guid));
        EXPECT_EQ(entriesOf(root), std::vector<std::string>{Guid});
        EXPECT_TRUE(sameLines(presetListsOf(intoNew), presetListsOf(intoMade)));
        EXPECT_TRUE(sameLines(valuesOf(intoNew), valuesOf(intoMade)));
    }
}

TEST_F(DeviceFirstStartTest, ALeftoverOfAStopPartWayIsNeitherTakenNorInTheWay)
{
    fs::create_directories(fs::path("made") / Guid);
    start("made");
    const fs::path leftover = fs::path("crashed") / xClientPreset::FirstStartFolderName(Guid);
    fs::create_directories(leftover / "System");
    // A Current preset that recalls (an empty one) and a stray file.
    ASSERT_TRUE(TestSupport::WriteFile(leftover / "System" / "Current", "{}"));
    ASSERT_TRUE(TestSupport::WriteFile(leftover / "Stray", "x"));
    veyraClient& device = start("crashed");
    EXPECT_TRUE(device.GetPresetStorage()->WriteHeld());
    EXPECT_TRUE(sameLines(filesIn(fs::path("crashed") / Guid), filesIn(fs::path("made") / Guid)));
    EXPECT_EQ(entriesOf("crashed"), std::vector<std::string>{Guid});
}

TEST_F(DeviceFirstStartTest, AFolderThatIsThereKeepsWhatItHolds)
{
    const fs::path folder = fs::path("kept") / Guid;
    fs::create_directories(folder / "Local");
    ASSERT_TRUE(TestSupport::WriteFile(folder / "Local" / "Mine", "{}"));
    veyraClient& device = start("kept");
    EXPECT_EQ(TestSupport::ReadFile(folder / "Local" / "Mine"), "{}");
    EXPECT_TRUE(fs::is_regular_file(folder / "System" / "Current"));
    bool listed = false;
    for (const std::string& line : presetListsOf(device))
        listed = listed || line.find("/Mine ") != std::string::npos;
    EXPECT_TRUE(listed);
}

} // namespace
