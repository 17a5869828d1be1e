// The implementation's simulated devices: made singly and in batches, described, deleted with
// their files, refused for GUIDs that could leave the storage root, and kept alive by the model
// timer and its watchdog.

#include "impl_test_support.h"

#include "clientlog/clientlog.h"
#include "impl/devicestorage.h"
#include "impl/folderreaper.h"
#include "modelcontract/formats/valueformats.h"
#include "presets/veyraclientpresetstorage.h"

#include "veyra/objects/modelinterface.h"
#include "veyra/objects/modelobject.h"
#include "veyra/parameters/attributebase.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/presets/preset.h"
#include "veyra/presets/presetgroup.h"
#include "veyra/presets/presetmanager.h"
#include "veyra/presets/presettemplates.h"
#include "veyra/values/modelstream.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace Veyra;
using ClientTest::LogCapture;
using ImplTest::Call;
using ImplTest::ImplFixture;
namespace fs = std::filesystem;

using SimDevicesTest = ImplFixture;

void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

TEST_F(SimDevicesTest, AddingFillsTheInfoFromTheModelAndWritesNameAndGuidIntoIt)
{
    ASSERT_TRUE(add("Left Hang", "{A-1}"));
    CSimDeviceInfo info;
    ASSERT_TRUE(impl->GetSimulatedDeviceInfo("{A-1}", info));
    EXPECT_EQ(info.name, "Left Hang");
    EXPECT_EQ(info.className, "tavrin.odalin.t4");
    EXPECT_EQ(info.model, "ARRAY-MODEL-A");
    EXPECT_EQ(info.family, "Odalin");
    EXPECT_EQ(info.manufacturer, "Tavrin Professional");
    EXPECT_FALSE(info.online);
    EXPECT_EQ(read("{A-1}", "/configuration/device/name"), "Left Hang");
    EXPECT_EQ(read("{A-1}", "/configuration/device/guid"), "{A-1}");
    EXPECT_EQ(impl->GetConfigurationPath("{A-1}"), "/configuration");
    EXPECT_EQ(impl->GetChecksum("{A-1}").size(), 8u);

    // The info follows the model's later changes.
    ASSERT_TRUE(impl->SetParameter("{A-1}", "/configuration/device/label", "Stage left", 4, false));
    ASSERT_TRUE(impl->GetSimulatedDeviceInfo("{A-1}", info));
    EXPECT_EQ(info.label, "Stage left");
}

TEST_F(SimDevicesTest, ABatchParsesTheFilesOnceAndCopiesTheModel)
{
    LogCapture log(ClientLog::Verbosity::Scope);
    std::vector<std::string> failed{"stale"};
    ASSERT_TRUE(impl->AddSimulatedDevices({{"One", "G-1"}, {"Two", "G-2"}, {"Three", "G-3"}},
                                          ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}, &failed));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 1u);
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ LoadFromStream"), 2u);

    std::map<std::string, std::string> devices;
    impl->GetSimulatedDeviceMap(devices);
    EXPECT_EQ(devices, (std::map<std::string, std::string>{{"G-1", "One"}, {"G-2", "Two"}, {"G-3", "Three"}}));
    for (const auto& [guid, name] : devices) {
        EXPECT_EQ(read(guid, "/configuration/device/name"), name);
        EXPECT_EQ(read(guid, "/configuration/device/guid"), guid);
        CSimDeviceInfo info;
        ASSERT_TRUE(impl->GetSimulatedDeviceInfo(guid, info));
        EXPECT_EQ(info.className, "tavrin.odalin.t4");
    }
    // Copies are models of their own.
    ASSERT_TRUE(impl->SetParameter("G-2", "/Audio/User/Gain/Mute", "1", 8, false));
    EXPECT_NE(read("G-2", "/Audio/User/Gain/Mute", "variant"), read("G-3", "/Audio/User/Gain/Mute", "variant"));
}

TEST_F(SimDevicesTest, AFailedLoadLeavesNothingAndTheNextPairIsParsedAgain)
{
    const fs::path empty = folder / "empty-design.xml";
    std::ofstream(empty) << "<?xml version=\"1.0\"?>\n<Design Version=\"1\" Name=\"None\"><Note/></Design>\n";
    LogCapture log(ClientLog::Verbosity::Scope);
    std::vector<std::string> failed;
    EXPECT_FALSE(impl->AddSimulatedDevices({{"One", "G-1"}, {"Two", "G-2"}}, empty.string(), ClientTest::classFiles(),
                                           {}, {}, &failed));
    EXPECT_EQ(failed, (std::vector<std::string>{"G-1", "G-2"}));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 2u);
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ LoadFromStream"), 0u);
    EXPECT_FALSE(impl->HasSimulatedDevice("G-1"));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-2"));

    // A batch whose first GUID is taken goes on with the next; the files were parsed for the
    // device that holds it, so the batch reads that type's model.
    ASSERT_TRUE(add("Existing", "G-1"));
    log.clear();
    EXPECT_FALSE(impl->AddSimulatedDevices({{"Again", "G-1"}, {"Two", "G-2"}, {"Three", "G-3"}},
                                           ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{"G-1"});
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 0u);
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ LoadFromStream"), 2u);
    EXPECT_EQ(read("G-1", "/configuration/device/name"), "Existing");
    EXPECT_EQ(read("G-2", "/configuration/device/name"), "Two");
    EXPECT_EQ(read("G-3", "/configuration/device/name"), "Three");
}

TEST_F(SimDevicesTest, DevicesOfAKnownTypeReadItsModelAndShareWhatIsTheTypes)
{
    LogCapture log(ClientLog::Verbosity::Scope);
    ASSERT_TRUE(add("One", "G-1"));
    ASSERT_TRUE(add("Two", "G-2"));
    ASSERT_TRUE(
        impl->AddSimulatedDevices({{"Three", "G-3"}}, ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 1u);
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ LoadFromStream"), 2u);
    // Another type parses its own files.
    ASSERT_TRUE(add("Sub", "G-B", "B2"));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 2u);

    const std::string band = "/Audio/User/PEQ/Band 3";
    std::shared_ptr<xClient> first = impl->GetClient("G-1");
    std::shared_ptr<xClient> second = impl->GetClient("G-2");
    std::shared_ptr<xClient> third = impl->GetClient("G-3");
    ASSERT_TRUE(first && second && third);
    {
        std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
        EXPECT_EQ(first->client->GetPathTable(), third->client->GetPathTable());
        EXPECT_EQ(second->client->GetPathTable(), third->client->GetPathTable());
        EXPECT_NE(impl->GetClient("G-B")->client->GetPathTable(), first->client->GetPathTable());
        ASSERT_NE(second->client->FindObject(band), nullptr);
        // The devices read from the type's model share the structures its records name.
        EXPECT_EQ(second->client->FindObject(band)->getStructure(), third->client->FindObject(band)->getStructure());
        EXPECT_EQ(third->client->FindParameter(band + "/Gain")->getOwner(), third->client->FindObject(band));
    }
    // Each holds its own values, names and GUID.
    ASSERT_TRUE(impl->SetParameter("G-3", band + "/Gain", "-6", Veyra::ValueFormat::Number, false));
    EXPECT_EQ(read("G-3", band + "/Gain", "number"), "-6.000000");
    EXPECT_EQ(read("G-1", band + "/Gain", "number"), "0.000000");
    for (const auto& [guid, name] :
         {std::pair<std::string, std::string>{"G-1", "One"}, {"G-2", "Two"}, {"G-3", "Three"}}) {
        EXPECT_EQ(read(guid, "/configuration/device/name"), name);
        EXPECT_EQ(read(guid, "/configuration/device/guid"), guid);
    }
    // The device the type was made of goes; the type stays.
    first.reset();
    second.reset();
    third.reset();
    ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, true));
    log.clear();
    ASSERT_TRUE(add("Four", "G-4"));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 0u);
    EXPECT_EQ(read("G-4", band + "/Gain", "number"), "0.000000");
    EXPECT_EQ(read("G-4", "/configuration/device/name"), "Four");
}

// Deleted devices' models are freed, the type's first device and the one read last among them:
// the type's other devices and its next one go on with the structures the freed models shared.
TEST_F(SimDevicesTest, DeletedModelsAreFreedAndTheTypesOtherDevicesGoOn)
{
    const std::string band = "/Audio/User/PEQ/Band 3";
    std::weak_ptr<PresetTemplates> templates;
    const auto held = [&] {
        std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
        if (templates.expired())
            templates = impl->GetClient("G-1")->client->GetPresetTemplates();
        return templates.use_count();
    };
    for (const char* guid : {"G-1", "G-2", "G-3"})
        ASSERT_TRUE(add(guid, guid));
    const long three = held();
    ASSERT_TRUE(add("G-4", "G-4"));
    const long four = held();
    // What one model holds of them.
    const long each = four - three;
    ASSERT_GT(each, 0);

    ASSERT_TRUE(impl->DeleteXClientDevice({"G-1", "G-4"}, true));
    // Each deleted model lets go of the type's templates once it is freed.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return templates.use_count() == four - 2 * each; }));
    impl->FinishRemovals();

    ASSERT_TRUE(add("G-5", "G-5"));
    ASSERT_TRUE(impl->SetParameter("G-3", band + "/Gain", "-6", Veyra::ValueFormat::Number, false));
    ASSERT_TRUE(impl->SetParameter("G-5", band + "/Gain", "-3", Veyra::ValueFormat::Number, false));
    EXPECT_EQ(read("G-3", band + "/Gain", "number"), "-6.000000");
    EXPECT_EQ(read("G-5", band + "/Gain", "number"), "-3.000000");
    EXPECT_EQ(read("G-2", band + "/Gain", "number"), "0.000000");
    std::shared_ptr<xClient> third = impl->GetClient("G-3");
    std::shared_ptr<xClient> fifth = impl->GetClient("G-5");
    ASSERT_TRUE(third && fifth);
    std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
    ModelObject* object = fifth->client->FindObject(band);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getStructure(), third->client->FindObject(band)->getStructure());
    EXPECT_EQ(fifth->client->FindParameter(band + "/Gain")->getOwner(), object);
}

TEST_F(SimDevicesTest, DevicesOfAKnownTypeShareItsAttributesUntilOneChangesItsOwn)
{
    ASSERT_TRUE(add("One", "G-1"));
    ASSERT_TRUE(add("Two", "G-2"));
    ASSERT_TRUE(add("Three", "G-3"));
    std::shared_ptr<xClient> first = impl->GetClient("G-1");
    std::shared_ptr<xClient> second = impl->GetClient("G-2");
    std::shared_ptr<xClient> third = impl->GetClient("G-3");
    ASSERT_TRUE(first && second && third);
    std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
    // Every attribute of every object: the devices read from the type's model hold the same one,
    // the device the type was made of its own.
    std::size_t attributes = 0;
    for (const std::string& path : {std::string("/Audio/User/PEQ/Band 3"), std::string("/Presets"),
                                    std::string("/configuration"), std::string("/Audio")}) {
        ModelObject* one = first->client->FindObject(path);
        ModelObject* two = second->client->FindObject(path);
        ModelObject* three = third->client->FindObject(path);
        ASSERT_TRUE(one && two && three) << path;
        std::vector<std::uint16_t> ids;
        three->listAttributeIds(ids, internalCaller);
        ASSERT_FALSE(ids.empty()) << path;
        for (std::uint16_t id : ids) {
            EXPECT_EQ(two->peekAttribute(id), three->peekAttribute(id)) << path << " " << id;
            EXPECT_NE(one->peekAttribute(id), three->peekAttribute(id)) << path << " " << id;
            ++attributes;
        }
    }
    EXPECT_GT(attributes, 8u);

    // A change through the device's model interface is the device's alone.
    ModelObject* band = third->client->FindObject("/Audio/User/PEQ/Band 3");
    const AttributeBase* typeName = band->peekAttribute(1);
    const std::string before = typeName->getValueText();
    ModelInterface* model = third->client->getModelInterface();
    const LocalObjectAddress address(LocalObjectAddress(static_cast<std::int32_t>(band->getObjectId())), 1);
    // Its answer is whether a listener took the change; none does here.
    model->setObjectAttribute(address, AnyValue(MString("Renamed")), internalCaller);
    EXPECT_NE(band->peekAttribute(1), typeName);
    EXPECT_EQ(model->getAttributeText(address, internalCaller), "Renamed");
    EXPECT_EQ(second->client->FindObject("/Audio/User/PEQ/Band 3")->peekAttribute(1), typeName);
    EXPECT_EQ(typeName->getValueText(), before);
    EXPECT_EQ(first->client->FindObject("/Audio/User/PEQ/Band 3")->peekAttribute(1)->getValueText(), before);
}

// What a special preset of a device holds: its text and its entries as (path, value text).
using PresetContent = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
using GroupOf = PresetGroup* (PresetManager::*)() const;

PresetContent presetContent(xClient& device, GroupOf group)
{
    PresetContent content;
    PresetManager* manager = device.client->GetPresetManager();
    if (!manager || !(manager->*group)() || !(manager->*group)()->currentPreset()) {
        ADD_FAILURE() << "no preset";
        return content;
    }
    const auto* preset = dynamic_cast<const ParameterPreset*>((manager->*group)()->currentPreset());
    if (!preset) {
        ADD_FAILURE() << "not a parameter preset";
        return content;
    }
    content.first = preset->getText();
    for (const ParameterEntry& entry : preset->getEntries()) {
        // Each entry is a parameter of the device's own model.
        EXPECT_EQ(device.client->FindParameter(entry.parameter->getPath()), entry.parameter);
        content.second.emplace_back(entry.parameter->getPath(), entry.value.toString());
    }
    return content;
}

// What devices of one type share of a preset: its entries, but for the device's own name and guid.
// The model's timer keeps each device's current state as it goes, and a device it has reached by
// then holds its own name and guid there (and a text written from them).
std::vector<std::pair<std::string, std::string>> shared(const PresetContent& content)
{
    std::vector<std::pair<std::string, std::string>> entries = content.second;
    for (auto& [path, value] : entries)
        if (path == "/configuration/device/name" || path == "/configuration/device/guid")
            value.clear();
    return entries;
}

TEST_F(SimDevicesTest, DevicesOfAKnownTypeTakeTheirPresetsFromTheTypeAndKeepThemTheirOwn)
{
    ASSERT_TRUE(add("One", "G-1"));
    ASSERT_TRUE(add("Two", "G-2"));
    ASSERT_TRUE(add("Three", "G-3"));
    const std::string gain = "/Audio/User/PEQ/Band 3/Gain";
    const GroupOf groups[] = {&PresetManager::getCurrentGroup, &PresetManager::getGlobalsGroup,
                              &PresetManager::getFaultsGroup, &PresetManager::getProvisioningGroup};
    std::vector<PresetContent> firsts;
    {
        std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
        std::shared_ptr<xClient> first = impl->GetClient("G-1");
        std::shared_ptr<xClient> second = impl->GetClient("G-2");
        std::shared_ptr<xClient> third = impl->GetClient("G-3");
        ASSERT_TRUE(first && second && third);
        ASSERT_NE(first->client->GetPresetTemplates(), nullptr);
        EXPECT_EQ(first->client->GetPresetTemplates(), third->client->GetPresetTemplates());
        EXPECT_GE(first->client->GetPresetTemplates()->size(), 4u);
        // The first device filled its presets itself; the later ones hold the same content.
        for (const GroupOf group : groups) {
            firsts.push_back(presetContent(*first, group));
            EXPECT_EQ(shared(presetContent(*second, group)), shared(firsts.back()));
            EXPECT_EQ(shared(presetContent(*third, group)), shared(firsts.back()));
        }
        ASSERT_FALSE(firsts.front().second.empty());
    }
    const std::string defaultGain = read("G-3", gain, "number");

    // A value set and stored as the current state on one device stays that device's.
    ASSERT_TRUE(impl->SetParameter("G-2", gain, "-6", Veyra::ValueFormat::Number, false));
    {
        std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
        std::shared_ptr<xClient> second = impl->GetClient("G-2");
        std::shared_ptr<xClient> third = impl->GetClient("G-3");
        std::string version;
        // As the presets' periodic keep stores it.
        ASSERT_TRUE(second->client->GetPresetManager()->getCurrentGroup()->storePreset("System", "", "Current", version,
                                                                                       internalCaller));
        const PresetContent stored = presetContent(*second, &PresetManager::getCurrentGroup);
        EXPECT_NE(shared(stored), shared(firsts.front()));
        EXPECT_EQ(shared(presetContent(*third, &PresetManager::getCurrentGroup)), shared(firsts.front()));
        EXPECT_EQ(shared(presetContent(*impl->GetClient("G-1"), &PresetManager::getCurrentGroup)),
                  shared(firsts.front()));
        // A recall on another device sets that device's values only.
        ASSERT_TRUE(third->client->GetPresetManager()->getCurrentGroup()->recallPreset("System", "", "Current",
                                                                                       internalCaller));
    }
    EXPECT_EQ(read("G-2", gain, "number"), "-6.000000");
    EXPECT_EQ(read("G-3", gain, "number"), defaultGain);
    EXPECT_EQ(read("G-1", gain, "number"), defaultGain);

    // A device made after it still starts from the type's defaults.
    ASSERT_TRUE(add("Four", "G-4"));
    EXPECT_EQ(read("G-4", gain, "number"), defaultGain);
    std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
    std::shared_ptr<xClient> fourth = impl->GetClient("G-4");
    for (std::size_t i = 0; i < std::size(groups); ++i)
        EXPECT_EQ(shared(presetContent(*fourth, groups[i])), shared(firsts[i]));
}

TEST_F(SimDevicesTest, ADeviceOfAKnownTypeWritesAHandfulOfLogLinesAndNoPresetContent)
{
    ASSERT_TRUE(add("One", "G-1"));
    // A stored preset of the next device, read while it is made.
    const std::string content = R"({"parameters":[{"path":"/configuration/device/label","value":"SecretLabelText"}]})";
    const fs::path current = fs::path(impl->GetStorageRoot()) / "G-2" / "System" / "Current";
    fs::create_directories(current.parent_path());
    std::ofstream(current) << content;
    LogCapture log(ClientLog::Verbosity::Max);
    ASSERT_TRUE(add("Two", "G-2"));
    EXPECT_LE(log.size(), 24u);
    EXPECT_TRUE(
        log.has(ClientLog::Verbosity::Trace, "/G-2/System/Current], " + std::to_string(content.size()) + " bytes"));
    EXPECT_FALSE(log.has(ClientLog::Verbosity::Trace, "SecretLabelText"));
}

TEST_F(SimDevicesTest, ATypeWhoseFileChangedIsParsedAgain)
{
    const fs::path design = folder / "design.xml";
    fs::copy_file(ClientTest::designFile("T4"), design);
    LogCapture log(ClientLog::Verbosity::Scope);
    const auto addOf = [&](const std::string& name, const std::string& guid) {
        return impl->AddSimulatedDevice(name, guid, design.string(), ClientTest::classFiles(), {}, {});
    };
    ASSERT_TRUE(addOf("One", "G-1"));
    // Another model name in the same design: the next device is of the file as it is now.
    std::string text;
    {
        std::ifstream in(design);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string from = "<ParameterValue Name=\"model\">ARRAY-MODEL-A</ParameterValue>";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "<ParameterValue Name=\"model\">ARRAY-MODEL-A2</ParameterValue>");
    std::ofstream(design) << text;
    ASSERT_TRUE(addOf("Two", "G-2"));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 2u);
    EXPECT_EQ(read("G-1", "/configuration/device/model"), "ARRAY-MODEL-A");
    EXPECT_EQ(read("G-2", "/configuration/device/model"), "ARRAY-MODEL-A2");
    ASSERT_TRUE(addOf("Three", "G-3"));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Scope, "{ Load"), 2u);
    EXPECT_EQ(read("G-3", "/configuration/device/model"), "ARRAY-MODEL-A2");

    // A file that became unreadable is parsed again too, and its parser's fault is thrown as for
    // a first device.
    std::ofstream(design) << "<Design";
    EXPECT_ANY_THROW(addOf("Four", "G-4"));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-4"));
    fs::remove(design);
    EXPECT_ANY_THROW(addOf("Five", "G-5"));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-5"));
}

TEST_F(SimDevicesTest, ACopyThatCannotBeReadIsAFailureOfItsOwn)
{
    // A class the files do not define builds, but its stream copy cannot be read back.
    const fs::path odd = folder / "odd-design.xml";
    std::ofstream(odd) << "<?xml version=\"1.0\"?>\n<Design Version=\"1\" Name=\"Odd\">"
                          "<QuentaDevice Name=\"Node\" ClassName=\"no.such.class\"/></Design>\n";
    std::vector<std::string> failed;
    EXPECT_FALSE(impl->AddSimulatedDevices({{"One", "G-1"}, {"Two", "G-2"}}, odd.string(), ClientTest::classFiles(), {},
                                           {}, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{"G-2"});
    EXPECT_TRUE(impl->HasSimulatedDevice("G-1"));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-2"));
}

TEST_F(SimDevicesTest, AParserExceptionUnregistersTheHalfMadeDevice)
{
    const fs::path broken = folder / "broken-design.xml";
    std::ofstream(broken) << "<Design Version=\"1\"><QuentaDevice Name=\"Node\"";
    EXPECT_ANY_THROW(impl->AddSimulatedDevice("Broken", "G-1", broken.string(), ClientTest::classFiles(), {}, {}));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-1"));
    // The GUID can be tried again.
    EXPECT_TRUE(add("Fixed", "G-1"));
}

TEST_F(SimDevicesTest, ATakenGuidLeavesTheDeviceAsItWas)
{
    ASSERT_TRUE(add("First", "G-1"));
    EXPECT_FALSE(add("Second", "G-1", "P8"));
    CSimDeviceInfo info;
    ASSERT_TRUE(impl->GetSimulatedDeviceInfo("G-1", info));
    EXPECT_EQ(info.name, "First");
    EXPECT_EQ(info.className, "tavrin.odalin.t4");
}

TEST_F(SimDevicesTest, GuidsThatCouldLeaveTheStorageRootAreRefused)
{
    // Something outside the root that a careless join would reach.
    touch(folder / "x" / "keep.txt");
    touch(folder / "keep.txt");
    const std::vector<std::string> bad = {"..", "/x", "a/../..", "", ".", "a b", "..\\x", std::string("a\0b", 3)};
    for (const std::string& guid : bad) {
        LogCapture log;
        EXPECT_FALSE(add("Bad", guid)) << guid;
        EXPECT_TRUE(log.hasError("refused device GUID")) << guid;
        EXPECT_FALSE(impl->HasSimulatedDevice(guid)) << guid;
    }
    std::vector<std::string> failed;
    EXPECT_FALSE(impl->AddSimulatedDevices({{"Bad", ".."}, {"Good", "G-1"}, {"Bad", "a/../.."}},
                                           ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}, &failed));
    EXPECT_EQ(failed, (std::vector<std::string>{"..", "a/../.."}));
    EXPECT_TRUE(impl->HasSimulatedDevice("G-1"));

    LogCapture log;
    EXPECT_TRUE(impl->DeleteXClientDevice(bad, true));
    EXPECT_TRUE(log.hasError("refused device GUID"));
    EXPECT_TRUE(fs::exists(folder / "x" / "keep.txt"));
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));
    EXPECT_TRUE(impl->HasSimulatedDevice("G-1"));
}

TEST_F(SimDevicesTest, ALinkOutOfTheRootIsNotFollowedWhenDeleting)
{
    touch(folder / "outside" / "keep.txt");
    fs::create_directories(storageRoot);
    fs::create_directory_symlink(folder / "outside", fs::path(storageRoot) / "G-LINK");
    EXPECT_FALSE(DeviceStorageFolder(storageRoot, "G-LINK").has_value());
    EXPECT_TRUE(DeviceStorageFolder(storageRoot, "G-1").has_value());
    LogCapture log;
    EXPECT_TRUE(impl->DeleteXClientDevice({"G-LINK"}, true));
    EXPECT_TRUE(log.hasError("refused device GUID [G-LINK]"));
    EXPECT_TRUE(fs::exists(folder / "outside" / "keep.txt"));
}

// What a device's folder may be in the storage root, and whether it is taken as the device's.
TEST_F(SimDevicesTest, ADeviceFolderIsTakenWhereItLiesInTheRoot)
{
    fs::create_directories(fs::path(storageRoot) / "other");
    fs::create_directories(folder / "outside");
    touch(fs::path(storageRoot) / "G-FILE");
    fs::create_directories(fs::path(storageRoot) / "G-FOLDER");
    fs::create_directory_symlink(fs::path(storageRoot) / "other", fs::path(storageRoot) / "G-INSIDE");
    fs::create_directory_symlink(folder / "outside", fs::path(storageRoot) / "G-OUTSIDE");
    fs::create_directory_symlink(fs::path(storageRoot) / "other" / "..", fs::path(storageRoot) / "G-ROOT");
    const struct {
        const char* guid;
        bool taken;
    } cases[] = {{"G-MISSING", true}, {"G-FOLDER", true},   {"G-FILE", true},
                 {"G-INSIDE", true},  {"G-OUTSIDE", false}, {"G-ROOT", false}};
    for (const auto& c : cases) {
        const auto taken = DeviceStorageFolder(storageRoot, c.guid);
        EXPECT_EQ(taken.has_value(), c.taken) << c.guid;
        if (taken) {
            EXPECT_EQ(*taken, fs::path(storageRoot) / c.guid) << c.guid;
        }
    }
    // The root itself not made yet: a folder in it would be the device's.
    EXPECT_TRUE(DeviceStorageFolder((folder / "later").string(), "G-1").has_value());
}

// The files of a device's first start into a new folder wait for its first change, but every
// device ends with the folder a start into a folder made already writes: deleted with its files,
// none; deleted keeping them, or still there at the end (a restart), the same five, which the
// next start under the GUID takes as a device's stored presets.
TEST_F(SimDevicesTest, AFirstStartsPresetFilesEndAsIfWrittenAtOnce)
{
    const fs::path root(storageRoot);
    fs::create_directories(root / "G-MADE");
    for (const auto& [name, guid] : {std::pair{"Made", "G-MADE"}, {"One", "G-1"}, {"Two", "G-2"}, {"Three", "G-3"}})
        ASSERT_TRUE(add(name, guid));
    const auto filesOf = [&](const std::string& guid) {
        std::set<std::string> names;
        std::error_code error;
        for (fs::recursive_directory_iterator it(root / guid, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file())
                names.insert(fs::relative(it->path(), root / guid).string());
        return names;
    };
    const std::set<std::string> five{"Provisioning/mfg.provisioning", "System/Current", "System/Default",
                                     "System/Faults", "System/Globals"};
    EXPECT_EQ(filesOf("G-MADE"), five);
    const auto presetsOf = [&](const std::string& guid) {
        std::map<std::int32_t, std::vector<PresetInfo>> groups;
        EXPECT_TRUE(impl->GetPresetGroups(guid, groups));
        std::set<std::string> names;
        for (const auto& [type, presets] : groups)
            for (const PresetInfo& preset : presets)
                names.insert(std::to_string(type) + "/" + preset.group + "/" + preset.name);
        return names;
    };
    const std::set<std::string> listed = presetsOf("G-MADE");
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(presetsOf("G-3"), listed);

    ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, true));
    ASSERT_TRUE(impl->DeleteXClientDevice({"G-2"}, false));
    EXPECT_FALSE(fs::exists(root / "G-1"));
    EXPECT_EQ(filesOf("G-2"), five);
    impl.reset();
    EXPECT_FALSE(fs::exists(root / "G-1"));
    EXPECT_EQ(filesOf("G-3"), five);
    std::set<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        if (entry.is_directory())
            folders.insert(entry.path().filename().string());
    folders.erase(FolderReaper::TrashName);
    EXPECT_EQ(folders, (std::set<std::string>{"G-2", "G-3", "G-MADE"}));

    // The restart: the stored presets are taken, nothing is held.
    impl = std::make_unique<veyraInterfaceImpl>();
    impl->SetSubscriptionEngine(&engine);
    impl->SetBridge(&bridge);
    impl->SetStorageRoot(storageRoot);
    ASSERT_TRUE(add("Three", "G-3"));
    EXPECT_EQ(presetsOf("G-3"), listed);
    std::lock_guard<ModelMutex> lock(impl->GetModelMutex());
    EXPECT_FALSE(impl->GetClient("G-3")->client->GetPresetStorage()->HoldsUnwritten());
}

TEST_F(SimDevicesTest, DeletingUnregistersAndRemovesTheStoredFiles)
{
    ASSERT_TRUE(add("One", "G-1"));
    ASSERT_TRUE(add("Two", "G-2"));
    touch(fs::path(storageRoot) / "G-1" / "presets" / "a.json");
    touch(fs::path(storageRoot) / "G-2" / "presets" / "b.json");
    // A well-formed GUID without a device still has its folder removed.
    touch(fs::path(storageRoot) / "G-OLD" / "c.json");

    LogCapture log;
    EXPECT_TRUE(impl->DeleteXClientDevice({"G-1", "G-OLD"}, true));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-1"));
    EXPECT_FALSE(fs::exists(fs::path(storageRoot) / "G-1"));
    EXPECT_FALSE(fs::exists(fs::path(storageRoot) / "G-OLD"));
    EXPECT_TRUE(log.has(ClientLog::Verbosity::Info, "DeleteXClientDevice: GUID=G-OLD"));

    // Without file removal the folder stays.
    EXPECT_TRUE(impl->DeleteXClientDevice({"G-2"}, false));
    EXPECT_FALSE(impl->HasSimulatedDevice("G-2"));
    EXPECT_TRUE(fs::exists(fs::path(storageRoot) / "G-2" / "presets" / "b.json"));
    std::string value;
    EXPECT_FALSE(impl->GetParameterDefault("G-2", "/Audio/User/Gain/Mute", value, "string"));

    // The removed folders' files go too, and nothing of their removal stays in the root.
    impl->FinishRemovals();
    std::set<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(storageRoot))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left.count("G-2"), 1u);
    for (const char* gone : {"G-1", "G-OLD", ".removed"})
        EXPECT_EQ(left.count(gone), 0u) << gone;
}

TEST_F(SimDevicesTest, ADeletedDeviceThatLivesOnChangesNothing)
{
    ASSERT_TRUE(add("One", "G-1"));
    auto old = impl->GetClient("G-1");
    ASSERT_TRUE(old);
    ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, false));
    // The record lives on while referenced; changes of its model reach no device info.
    {
        std::lock_guard<ModelMutex> model(impl->GetModelMutex());
        EXPECT_TRUE(old->client->SetParameterValue("/configuration/device/name", "Ghost", 4, false));
    }
    EXPECT_EQ(old->info.name, "One");
    EXPECT_FALSE(impl->HasSimulatedDevice("G-1"));

    // A new device of the same GUID keeps its subscriptions when the old record goes at last.
    ASSERT_TRUE(add("Two", "G-1"));
    old.reset();
    ASSERT_TRUE(impl->SetParameter("G-1", "/configuration/device/label", "Stage right", 4, false));
    CSimDeviceInfo info;
    ASSERT_TRUE(impl->GetSimulatedDeviceInfo("G-1", info));
    EXPECT_EQ(info.name, "Two");
    EXPECT_EQ(info.label, "Stage right");
}

// A timer step that still holds a deleted device stores nothing: its folder stays gone, so a device
// made again under the GUID starts from its defaults, not from the deleted one's last state.
TEST_F(SimDevicesTest, ATimerStepOnADeletedDeviceStoresNothing)
{
    const fs::path folder = fs::path(storageRoot) / "G-1";
    // What the live device needed before its preset appeared; the deleted one gets twice that.
    int liveSteps = 0;
    std::chrono::steady_clock::duration liveTime{};
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "live");
        ASSERT_TRUE(add("One", "G-1"));
        auto record = impl->GetClient("G-1");
        ASSERT_TRUE(record);
        // The model's own timer steps the device too, and may be keeping the state the adding
        // wrote: the folder goes under the model mutex, so no step is writing into it meanwhile,
        // and the change (kept in the device's globals) comes after, so that some step stores it.
        if (deleted) {
            ASSERT_TRUE(impl->SetParameter("G-1", "/configuration/device/label", "Stage", 4, false));
            ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, true));
            ASSERT_FALSE(fs::exists(folder));
        } else {
            std::lock_guard<ModelMutex> model(impl->GetModelMutex());
            fs::remove_all(folder);
            ASSERT_TRUE(impl->SetParameter("G-1", "/configuration/device/label", "Stage", 4, false));
        }
        // The presets' poll looks at a share of the parameters per step (a whole round is 30 steps)
        // and the model's own timer steps too: step until the live preset is there, with a deadline.
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(30);
        int steps = 0;
        while (!fs::exists(folder) && std::chrono::steady_clock::now() < deadline &&
               (!deleted || steps < 2 * liveSteps + 100 || std::chrono::steady_clock::now() - start < 2 * liveTime)) {
            impl->TimeStepDevice(*record);
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A live device keeps its current state as a preset; a deleted one leaves no trace.
        EXPECT_EQ(fs::exists(folder), !deleted);
        if (!deleted) {
            liveSteps = steps;
            liveTime = std::chrono::steady_clock::now() - start;
            ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, true));
        }
    }
}

TEST_F(SimDevicesTest, DescribesItsDevices)
{
    ASSERT_TRUE(impl->AddSimulatedDevices({{"Same", "G-1"}, {"Same", "G-2"}, {"Other", "G-3"}},
                                          ClientTest::designFile("T4"), ClientTest::classFiles(),
                                          {"/Meters/Input Level"}, {"/Meters/Limiter Ch-1"}));
    std::vector<CSimDeviceInfo> devices{CSimDeviceInfo("stale")};
    impl->GetSimulatedDevices(devices);
    EXPECT_EQ(devices.size(), 3u);
    CSimDeviceInfo found;
    ASSERT_TRUE(impl->FindSimulatedDeviceByName("Same", found));
    EXPECT_TRUE(found.guid == "G-1" || found.guid == "G-2");
    EXPECT_FALSE(impl->FindSimulatedDeviceByName("same", found));
    EXPECT_EQ(impl->GetMeterPaths("G-2"), std::vector<std::string>{"/Meters/Input Level"});
    EXPECT_EQ(impl->GetSensorPaths("G-3"), std::vector<std::string>{"/Meters/Limiter Ch-1"});
    EXPECT_TRUE(impl->GetMeterPaths("G-9").empty());

    // Copying into a record of another GUID keeps that GUID and its matched flag.
    setPairing("G-1", "NET-1", true, true);
    CSimDeviceInfo mine("MINE");
    mine.matched = false;
    ASSERT_TRUE(impl->GetSimulatedDeviceInfo("G-1", mine));
    EXPECT_EQ(mine.guid, "MINE");
    EXPECT_FALSE(mine.matched);
    EXPECT_EQ(mine.matchedGuid, "NET-1");
    EXPECT_TRUE(mine.online && mine.connected);
    EXPECT_FALSE(impl->GetSimulatedDeviceInfo("G-9", mine));

    // New names reach the info through the model.
    CDeviceInfo update;
    update.name = "Renamed";
    update.label = "L";
    update.location = "FOH";
    update.container = "Rack";
    ASSERT_TRUE(impl->SetDeviceInfo("G-3", update));
    CSimDeviceInfo info;
    ASSERT_TRUE(impl->GetSimulatedDeviceInfo("G-3", info));
    EXPECT_EQ(info.name, "Renamed");
    EXPECT_EQ(info.location, "FOH");
    EXPECT_EQ(info.container, "Rack");
    EXPECT_EQ(impl->GetClient("G-3")->client->GetDeviceName(), "Renamed");
}

TEST_F(SimDevicesTest, VisitsTheChecksumParametersOutsideTheModel)
{
    ASSERT_TRUE(add("One", "G-1"));
    std::size_t visited = 0;
    bool sawGain = false;
    ASSERT_TRUE(impl->ForEachParameterValue(
        "G-1", [&](const std::string& path, const std::string& value, const std::string& format) {
            ++visited;
            EXPECT_EQ(format, "variant");
            if (path == "/Audio/User/Gain/Group 3/Actual Level")
                sawGain = !value.empty();
            // The visitor may call back into the implementation.
            EXPECT_TRUE(impl->HasSimulatedDevice("G-1"));
        }));
    EXPECT_EQ(visited, impl->GetClient("G-1")->client->GetChecksumParameters()->size());
    EXPECT_TRUE(sawGain);
    const veyraInterfaceImpl::ValueVisitor none;
    const auto any = [](const std::string&, const std::string&, const std::string&) {};
    EXPECT_FALSE(impl->ForEachParameterValue("G-1", none));
    EXPECT_FALSE(impl->ForEachParameterValue("", any));
    EXPECT_FALSE(impl->ForEachParameterValue("G-9", any));
    EXPECT_TRUE(impl->ForEachPresetGroupValue("G-1", any));
    EXPECT_FALSE(impl->ForEachPresetGroupValue("G-9", any));
}

TEST_F(SimDevicesTest, TheWatchdogIsWrittenToMatchedDevicesAsAsked)
{
    ASSERT_TRUE(impl->AddSimulatedDevices({{"One", "G-1"}, {"Two", "G-2"}}, ClientTest::designFile("T4"),
                                          ClientTest::classFiles(), {}, {}));
    const Call on{"SetValues", {"NET-1", veyraInterfaceImpl::WatchdogPath, "8", "30"}};
    const Call off{"SetValues", {"NET-1", veyraInterfaceImpl::WatchdogPath, "8", "0"}};

    // Unmatched: nothing, forced or not.
    impl->StartAppConnectionStatusTimer("G-1", true, true);
    impl->StartAppConnectionStatusTimer("G-9", true, true);
    EXPECT_TRUE(bridge.calls().empty());

    // Going online forces "30" before the flags are set; going offline writes "0" only when mirroring.
    setPairing("G-1", "NET-1", false, false);
    impl->StartAppConnectionStatusTimer("G-1", true, true);
    impl->StartAppConnectionStatusTimer("G-1", false, false);
    EXPECT_EQ(bridge.calls(), std::vector<Call>{on});
    bridge.clear();
    setPairing("G-1", "NET-1", true, true);
    impl->StartAppConnectionStatusTimer("G-1", false, false);
    EXPECT_EQ(bridge.calls(), std::vector<Call>{off});

    // The timer's refresh reaches the mirroring device, not the matched one that is not connected.
    // Each queued request is a cycle, so a burst brings the refresh forward.
    setPairing("G-2", "NET-2", true, false);
    bridge.clear();
    for (int i = 0; i < 60; ++i) {
        const std::string guid = "BURST-" + std::to_string(i);
        impl->GetClient(guid, true);
        impl->DeleteXClientDevice({guid}, false);
    }
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return !bridge.callsNamed("SetValues").empty(); }, std::chrono::seconds(15)));
    for (const Call& call : bridge.callsNamed("SetValues"))
        EXPECT_EQ(call, on);
}

TEST_F(SimDevicesTest, HandOversGiveNeutralValuesForUnknownDevices)
{
    ASSERT_TRUE(add("One", "G-1"));
    std::string dump;
    EXPECT_TRUE(impl->DumpParameters("G-1", "/configuration/device", dump));
    EXPECT_NE(dump.find("classname"), std::string::npos);
    EXPECT_FALSE(impl->DumpTree("G-9", dump));
    EXPECT_FALSE(impl->DumpObjects("G-9", "/", dump));
    EXPECT_EQ(impl->GetChecksum("G-9"), "");
    EXPECT_EQ(impl->GetConfigurationPath("G-9"), "");
    std::vector<PresetInfo> presets;
    std::map<std::int32_t, std::vector<PresetInfo>> groups;
    EXPECT_FALSE(impl->PresetAdd("G-9", "Show", 1, ""));
    EXPECT_FALSE(impl->PresetRecall("G-9", "Show", 1, ""));
    EXPECT_FALSE(impl->PresetClearAll("G-9"));
    EXPECT_FALSE(impl->GetPresetGroup("G-9", 1, presets));
    EXPECT_FALSE(impl->GetPresetGroups("G-9", groups));
    // The model's own presets answer through the implementation, in the device's folder.
    EXPECT_TRUE(impl->PresetAdd("G-1", "Show", 1, ""));
    EXPECT_TRUE(std::filesystem::is_regular_file(storageRoot + "/G-1/Local/Show"));
    ASSERT_TRUE(impl->GetPresetGroup("G-1", 1, presets));
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets.front().name, "Show");
    EXPECT_TRUE(impl->PresetRecall("G-1", "Show", 1, ""));
    // The system reset leaves the factory's numbered presets in place of the user's.
    EXPECT_TRUE(impl->PresetClearAll("G-1"));
    ASSERT_TRUE(impl->GetPresetGroup("G-1", 1, presets));
    EXPECT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets.front().name, "Preset 1");
    EXPECT_FALSE(std::filesystem::exists(storageRoot + "/G-1/Local/Show"));
    EXPECT_TRUE(impl->GetPresetGroups("G-1", groups));
    EXPECT_EQ(groups.count(8), 1u);
    MemoryStream stream;
    EXPECT_FALSE(impl->SaveModelToStream("G-9", stream));
    EXPECT_TRUE(impl->SaveModelToStream("G-1", stream));
    EXPECT_GT(stream.size(), 1000u);
}

TEST_F(SimDevicesTest, ModelsAreSharedSafelyBetweenThreads)
{
    ASSERT_TRUE(impl->AddSimulatedDevices({{"One", "G-1"}, {"Two", "G-2"}}, ClientTest::designFile("T4"),
                                          ClientTest::classFiles(), {}, {}));
    std::atomic<int> delivered{0};
    ASSERT_TRUE(impl->SubscribeParameter(
        "G-1", "h", [&](std::string, std::string) { ++delivered; }, "/Audio/User/Gain/Group 3/Actual Level", 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string guid = t % 2 ? "G-1" : "G-2";
            for (int i = 0; i < 200; ++i) {
                impl->SetParameter(guid, "/Audio/User/Gain/Group 3/Actual Level", std::to_string(-(i % 20)), 1, t == 3);
                std::string value;
                impl->GetParameter(guid, "/Audio/User/Gain/Group 3/Actual Level", value, "number");
                CSimDeviceInfo info;
                impl->GetSimulatedDeviceInfo(guid, info);
                if (i % 50 == 0)
                    impl->GetChecksum(guid);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
            impl->AddSimulatedDevices({{"Tmp", "TMP-" + std::to_string(i)}}, ClientTest::designFile("T4"),
                                      ClientTest::classFiles(), {}, {});
            impl->DeleteXClientDevice({"TMP-" + std::to_string(i)}, true);
        }
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(delivered.load(), 1);
    std::map<std::string, std::string> devices;
    impl->GetSimulatedDeviceMap(devices);
    EXPECT_EQ(devices.size(), 2u);
}

} // namespace

namespace {

using namespace Veyra;
using ImplTest::ImplFixture;
using SettingsTest = ImplFixture;

TEST_F(SettingsTest, ANewStorageRootServesDevicesMadeAfterIt)
{
    ASSERT_TRUE(add("One", "G-1"));
    const std::string second = (folder / "second").string();
    impl->SetStorageRoot(second);
    ASSERT_TRUE(add("Two", "G-2"));
    EXPECT_EQ(impl->GetClient("G-1")->client->GetPresetStorage()->GetStoragePath(), storageRoot + "/G-1");
    EXPECT_EQ(impl->GetClient("G-2")->client->GetPresetStorage()->GetStoragePath(), second + "/G-2");
    // Deletion uses the current root.
    std::filesystem::create_directories(second + "/G-1");
    std::filesystem::create_directories(storageRoot + "/G-1");
    ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, true));
    EXPECT_FALSE(std::filesystem::exists(second + "/G-1"));
    EXPECT_TRUE(std::filesystem::exists(storageRoot + "/G-1"));
}

TEST_F(SettingsTest, AnotherEngineTakesOverEveryDevice)
{
    ASSERT_TRUE(add("One", "G-1"));
    EXPECT_GT(engine.CountSubscriptions("G-1"), 0u); // the configuration subscriptions
    veyraClientSubscriptionEngine other;
    impl->SetSubscriptionEngine(&other);
    EXPECT_EQ(engine.CountSubscriptions("G-1"), 0u);
    std::vector<std::string> values;
    ASSERT_TRUE(impl->SubscribeParameter(
        "G-1", "h", [&](std::string, std::string value) { values.push_back(value); }, "/Audio/User/Gain/Mute", 8));
    ASSERT_TRUE(impl->SetParameter("G-1", "/Audio/User/Gain/Mute", "1", 8, false));
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(other.CountSubscriptions("G-1"), 1u);
    impl->SetSubscriptionEngine(nullptr);
    EXPECT_EQ(other.CountSubscriptions("G-1"), 0u);
}

TEST_F(SimDevicesTest, DeviceValuesAreTracedOnlyWhenValueTracingIsOn)
{
    ASSERT_TRUE(add("One", "G-1"));
    const std::string line = "SetParameter GUID: G-1 Param:/Audio/User/Gain/Group 3/Actual Level";
    LogCapture log(ClientLog::Verbosity::Max);
    const bool before = ClientLog::TracesDeviceValues();
    ClientLog::SetDeviceValueTracing(false);
    ASSERT_TRUE(impl->SetParameter("G-1", "/Audio/User/Gain/Group 3/Actual Level", "-3", 1, true));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Trace, line), 0u);
    // A value the program sets is traced as before.
    ASSERT_TRUE(impl->SetParameter("G-1", "/Audio/User/Gain/Group 3/Actual Level", "-4", 1, false));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Trace, line), 1u);
    ClientLog::SetDeviceValueTracing(true);
    ASSERT_TRUE(impl->SetParameter("G-1", "/Audio/User/Gain/Group 3/Actual Level", "-5", 1, true));
    EXPECT_EQ(log.count(ClientLog::Verbosity::Trace, line), 2u);
    ClientLog::SetDeviceValueTracing(before);
}

// A device's poll result written at once: every value as a write from the device would take it,
// the subscribers told of each, a refused entry leaving the others written; a GUID with no model
// goes to the network as single writes do.
TEST_F(SimDevicesTest, AResultFromTheDeviceWritesEachValueAsSingleWritesDo)
{
    ASSERT_TRUE(add("One", "G-1", "T4", {"/Meters/Input Level", "/Meters/Output Level Ch-1"}));
    ASSERT_TRUE(add("Two", "G-2"));
    std::vector<std::string> heard;
    for (const char* path : {"/Meters/Input Level", "/Meters/Output Level Ch-1", "/Audio/User/Gain/Mute"})
        ASSERT_TRUE(impl->SubscribeParameter(
            "G-1", "h", [&](std::string path, std::string value) { heard.push_back(path + "=" + value); }, path,
            Veyra::ValueFormat::Number));
    heard.clear(); // the current values a subscription starts with
    const std::vector<std::string> paths = {"/Meters/Input Level", "/No/Such/Parameter", "/Meters/Output Level Ch-1",
                                            "/Audio/User/Gain/Mute"};
    const std::vector<std::string> values = {"-12", "1", "-20.5", "1"};
    EXPECT_FALSE(impl->SetParametersFromDevice("G-1", paths, values, Veyra::ValueFormat::Variant));
    // The same values one by one on the other device: the model ends the same.
    for (std::size_t i = 0; i < paths.size(); ++i)
        impl->SetParameter("G-2", paths[i], values[i], Veyra::ValueFormat::Variant, true);
    for (const char* path : {"/Meters/Input Level", "/Meters/Output Level Ch-1", "/Audio/User/Gain/Mute"})
        EXPECT_EQ(read("G-1", path, "number"), read("G-2", path, "number")) << path;
    EXPECT_EQ(read("G-1", "/Meters/Input Level", "number"), "-12.000000");
    EXPECT_EQ(heard, (std::vector<std::string>{"/Meters/Input Level=-12.000000", "/Meters/Output Level Ch-1=-20.500000",
                                               "/Audio/User/Gain/Mute=1.000000"}));
    EXPECT_TRUE(bridge.calls().empty());

    // Fewer values than paths: what has a value is written, the call says it was not all.
    EXPECT_FALSE(impl->SetParametersFromDevice("G-1", paths, {"-3"}, Veyra::ValueFormat::Variant));
    EXPECT_EQ(read("G-1", "/Meters/Input Level", "number"), "-3.000000");

    EXPECT_TRUE(impl->SetParametersFromDevice("NET-9", {"/Audio/User/Gain/Mute"}, {"1"}, Veyra::ValueFormat::Variant));
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"SetValues", {"NET-9", "/Audio/User/Gain/Mute", "8", "1"}}}));
}

} // namespace

namespace {

// A device's change stamp is new after every write of a value a save keeps, from the program or
// from the device, and stays as it was for its meters' poll results (ten a second on every
// loudspeaker); a device made again under the same GUID never shows its predecessor's stamp, and a
// GUID with no model has none.
TEST_F(SimDevicesTest, TheChangeStampMovesWithWhatASaveKeepsAndNotWithTheMeters)
{
    ASSERT_TRUE(add("One", "G-1", "T4", {"/Meters/Input Level"}));
    const std::optional<std::uint64_t> first = impl->GetChangeStamp("G-1");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(impl->SetParametersFromDevice("G-1", {"/Meters/Input Level"}, {"-12"}, Veyra::ValueFormat::Variant));
    EXPECT_EQ(read("G-1", "/Meters/Input Level", "number"), "-12.000000");
    EXPECT_EQ(impl->GetChangeStamp("G-1"), first) << "a meter is no value a save keeps";
    ASSERT_TRUE(impl->SetParameter("G-1", "/Audio/User/Gain/Mute", "1", Veyra::ValueFormat::Variant, false));
    const std::optional<std::uint64_t> muted = impl->GetChangeStamp("G-1");
    EXPECT_NE(muted, first);
    ASSERT_TRUE(impl->SetParameter("G-1", "/Audio/User/Gain/Mute", "0", Veyra::ValueFormat::Variant, true));
    EXPECT_NE(impl->GetChangeStamp("G-1"), muted) << "a value from the device is a change too";
    const std::optional<std::uint64_t> last = impl->GetChangeStamp("G-1");
    ASSERT_TRUE(impl->DeleteXClientDevice({"G-1"}, true));
    EXPECT_FALSE(impl->GetChangeStamp("G-1").has_value());
    ASSERT_TRUE(add("One again", "G-1", "T4", {"/Meters/Input Level"}));
    ASSERT_TRUE(impl->GetChangeStamp("G-1").has_value());
    EXPECT_NE(impl->GetChangeStamp("G-1"), last);
    EXPECT_NE(impl->GetChangeStamp("G-1"), first);
}

} // namespace
