// The preset manager: default and special presets with their self-repair, the speaker guard,
// groups made on demand, what the owner hears, polling, upgrades and factory resets by level.

#include "presets/presetcollection.h"
#include "presets/presetgroup.h"
#include "presets/presetkinds.h"
#include "presets/presetmanager.h"
#include "presets/presetstorage.h"
#include "presets_test_support.h"

#include <filesystem>

namespace {

using namespace PresetTest;

// What the owner of a manager hears, in order.
class RecordingOwner : public IPresetsPO {
public:
    // Kinds are recorded as numbers. The expected events below use 3 for Scene, 4 for Local and 6
    // for System, so renumbering the kinds breaks these strings. An empty group leaves nothing
    // between the space and the colon, as in "recalled 4 :P1".
    void presetRecalled(std::int32_t kind, const std::string& group, const std::string& name) override
    {
        events.push_back("recalled " + std::to_string(kind) + " " + group + ":" + name);
    }
    void recalledChanged(std::int32_t kind, const std::string& group, bool changed) override
    {
        events.push_back("changed " + std::to_string(kind) + " " + group + ":" + (changed ? "1" : "0"));
    }
    void groupAdded(const std::string& group) override { events.push_back("group " + group); }
    void presetsChanged() override { events.push_back("presets"); }
    std::vector<std::string> events;
};

// A file storage that records its saves and can hand out a broken text for one preset.
class RecordingStorage : public PresetStorage {
public:
    using PresetStorage::PresetStorage;
    bool load(const std::string& type, const std::string& group, const std::string& name, std::string& text) override
    {
        // The group is not part of the comparison. The call reports success and hands out text
        // that cannot be parsed, so the failure shows up only when the preset is read, and saving
        // the preset again does not mend it.
        if (type + "/" + name == broken) {
            text = "{broken";
            return true;
        }
        return PresetStorage::load(type, group, name, text);
    }
    bool save(const std::string& type, const std::string& group, const std::string& name,
              const std::string& text) override
    {
        // Recorded before the failure check, so saves counts attempts, including failed ones. The
        // retry test depends on this.
        saves.push_back(presetBlockName(type, group, name) + "=" + text);
        // Each failure uses up one count, so with 1 the first save fails and the next one goes
        // through.
        if (failingSaves > 0) {
            --failingSaves;
            return false;
        }
        return PresetStorage::save(type, group, name, text);
    }
    std::vector<std::string> saves;
    // How many of the next saves fail, as on a full disk.
    int failingSaves = 0;
    // Written as type and name with a slash between them, such as "System/Current".
    std::string broken;
};

class PresetManagerTest : public PresetDeviceTest {
protected:
    void SetUp() override
    {
        PresetDeviceTest::SetUp();
        build();
        // Made here and not in an initialiser, so that a test can replace it with a storage on
        // other folders.
        storage = std::make_unique<RecordingStorage>((folder / "own").string(), (folder / "own-ro").string());
    }
    // The mask chooses the special presets: 0x01 makes Current, 0x02 adds Globals, and 0x0f brings
    // in Faults and the provisioning preset too. The manager gets plain pointers to device, owner
    // and storage, so it must be destroyed before them, which holds for the local variables in the
    // tests.
    std::unique_ptr<PresetManager> make(std::uint32_t special = 0x0f, std::uint32_t count = 2)
    {
        return std::make_unique<PresetManager>(device.get(), &owner, storage.get(), special, count);
    }
    // Works for presets without a group. Scenes need their group name and are looked up through
    // the storage directly.
    bool storedHere(const std::string& type, const std::string& name) { return storage->exists(type, "", name); }

    RecordingOwner owner;
    std::unique_ptr<RecordingStorage> storage;
    std::string version;
};

TEST_F(PresetManagerTest, DefaultPresetsAreWrittenInOrderAsEmptyObjects)
{
    auto manager = make();
    // The count given here decides, not the one given to the manager: make() passes 2, yet three
    // numbered presets are written.
    ASSERT_TRUE(manager->createDefaultPresets(3, 0x1f));
    // The texts are empty objects and not copies of the model's values. A preset without entries
    // is filled from the model when it is loaded.
    EXPECT_EQ(storage->saves, (std::vector<std::string>{"Local/Preset 1={}", "Local/Preset 2={}", "Local/Preset 3={}",
                                                        "System/Default={}", "System/Current={}", "System/Globals={}",
                                                        "System/Faults={}", "Provisioning/mfg.provisioning={}"}));
    EXPECT_EQ(PresetManager::localTypeName(), "Local");
    EXPECT_EQ(PresetManager::provisioningTypeName(), "Provisioning");
    EXPECT_EQ(PresetManager::sceneTypeName(), "Scene");
    EXPECT_EQ(PresetManager::speakerTypeName(), "Speaker");
    EXPECT_EQ(PresetManager::systemTypeName(), "System");
}

TEST_F(PresetManagerTest, InitialiseMakesDefaultAndTheSpecialPresetsButNoNumberedOnes)
{
    // Asks for four numbered presets, to show that the count has no effect on initialise. They are
    // made by createDefaultPresets and by a factory reset.
    auto manager = make(0x03, 4);
    ASSERT_TRUE(manager->initialise());
    EXPECT_TRUE(storedHere("System", "Default"));
    // Default is written although the mask names just Current and Globals.
    EXPECT_TRUE(storedHere("System", "Current"));
    EXPECT_TRUE(storedHere("System", "Globals"));
    EXPECT_FALSE(storedHere("System", "Faults"));
    EXPECT_FALSE(storedHere("Local", "Preset 1"));
    EXPECT_NE(manager->getCurrentGroup(), nullptr);
    EXPECT_NE(manager->getGlobalsGroup(), nullptr);
    // The getter gives null for a special preset that the mask leaves out, so callers have to
    // check it.
    EXPECT_EQ(manager->getFaultsGroup(), nullptr);
}

// A first start recalls each special preset from the text it wrote (a fresh preset then fills
// itself from the model); a later start reads the same files back and must end where it did.
TEST_F(PresetManagerTest, AFirstStartRecallsWhatALaterStartReadsBackFromTheFiles)
{
    auto first = make(0x0f);
    ASSERT_TRUE(first->initialise());
    // The second manager works on the same files. If it saved anything, the count would grow, so
    // equal counts show that it took the files as they were.
    const std::size_t written = storage->saves.size();
    auto later = make(0x0f);
    ASSERT_TRUE(later->initialise());
    EXPECT_EQ(storage->saves.size(), written);

    const struct {
        // Pointers to the getters let one loop check the four special groups. The call needs the
        // brackets around (*first).*special.group, because the call operator binds more tightly
        // than .* does.
        PresetGroup* (PresetManager::*group)() const;
        const char* type;
        const char* name;
    } specials[] = {{&PresetManager::getCurrentGroup, "System", "Current"},
                    {&PresetManager::getGlobalsGroup, "System", "Globals"},
                    {&PresetManager::getFaultsGroup, "System", "Faults"},
                    {&PresetManager::getProvisioningGroup, "Provisioning", "mfg.provisioning"}};
    for (const auto& special : specials) {
        PresetGroup* made = ((*first).*special.group)();
        PresetGroup* read = ((*later).*special.group)();
        // Stops the test before the pointers are used below, and names the special preset that was
        // missing.
        ASSERT_TRUE(made && read && made->currentPreset() && read->currentPreset()) << special.name;
        EXPECT_TRUE(storedHere(special.type, special.name)) << special.name;
        EXPECT_EQ(made->currentPresetName(), special.name);
        EXPECT_EQ(made->currentPresetName(), read->currentPresetName());
        EXPECT_EQ(made->currentPreset()->getText(), read->currentPreset()->getText()) << special.name;
        // The modified state must agree too. Otherwise a first start would save a preset on a
        // later poll where a second start would not.
        EXPECT_EQ(made->isCurrentModified(), read->isCurrentModified()) << special.name;
    }
}

TEST_F(PresetManagerTest, AStoredSpecialPresetThatCannotBeRecalledIsMadeAfreshOnce)
{
    // Placed before the manager starts, so initialise finds a Current preset that exists but
    // cannot be read.
    ASSERT_TRUE(storage->save("System", "", "Current", "{not json"));
    auto repaired = make(0x01);
    ASSERT_TRUE(repaired->initialise());
    std::string text;
    ASSERT_TRUE(storage->load("System", "", "Current", text));
    // The bad text is replaced by the same empty object that a first start writes.
    EXPECT_EQ(text, "{}");
    EXPECT_NE(repaired->getCurrentGroup(), nullptr);

    // A preset that stays broken after being made afresh fails the initialisation.
    storage->broken = "System/Current";
    auto failing = make(0x01);
    EXPECT_FALSE(failing->initialise());
    EXPECT_EQ(failing->getCurrentGroup(), nullptr);
}

TEST_F(PresetManagerTest, ProtectedSpeakerPresetsAreForTheLibraryOnly)
{
    auto manager = make();
    ASSERT_TRUE(manager->initialise());
    manager->setSpeakerProtected(true);
    // Stands for a caller other than internalCaller. The manager tells the two apart by this
    // address alone, since type, name and group are the same in the calls below.
    LocalObjectAddress user(5);
    EXPECT_FALSE(manager->addPreset("Speaker", "", "Tuning", version, user));
    EXPECT_FALSE(manager->recallPreset("Speaker", "", "Tuning", user));
    // The refusal comes before a group is made. The list is empty although four special presets
    // are set up, so their groups are not part of getGroups.
    EXPECT_TRUE(manager->getGroups().empty());
    // The events were not cleared after initialise, so this also shows that setting up the special
    // presets tells the owner nothing.
    EXPECT_TRUE(owner.events.empty());

    // Tuning is stored while the trim is still 0. The trim then goes to -4, and the recall has to
    // bring it back to 0.
    ASSERT_TRUE(manager->addPreset("Speaker", "", "Tuning", version, internalCaller));
    set("/Audio/Speaker/Trim", -4);
    const double muteBefore = number("/Audio/User/Mute");
    ASSERT_TRUE(manager->recallPreset("Speaker", "", "Tuning", internalCaller));
    EXPECT_EQ(number("/Audio/Speaker/Trim"), 0);
    // A speaker recall must not leave the device on hold or the mute changed, so both are compared
    // with their state before it.
    EXPECT_EQ(device->getHoldCount(), 0);
    EXPECT_EQ(number("/Audio/User/Mute"), muteBefore);
    manager->setSpeakerProtected(false);
    // The same user and the same preset as in the refused call: the protection is checked on each
    // command, not when the manager is made.
    EXPECT_TRUE(manager->recallPreset("Speaker", "", "Tuning", user));
}

TEST_F(PresetManagerTest, UnsafeNamesAreRefusedBeforeAnyGroupIsMade)
{
    auto manager = make();
    ASSERT_TRUE(manager->initialise());
    // The last name needs its length of 3. Without it the string would end at the zero character
    // and become "x", which is a valid name.
    for (const std::string& bad :
         {std::string(".."), std::string("a/b"), std::string("a\\b"), std::string("x\0y", 3)}) {
        SCOPED_TRACE(bad);
        // The bad text is tried in turn as group, as preset name and as type, because each of them
        // could become part of a path.
        EXPECT_FALSE(manager->addPreset("Scene", bad, "S", version, internalCaller));
        EXPECT_FALSE(manager->addPreset("Local", "", bad, version, internalCaller));
        EXPECT_FALSE(manager->recallPreset(bad, "", "P", internalCaller));
    }
    ASSERT_TRUE(manager->addPreset("Local", "", "Fine", version, internalCaller));
    // The new name of a rename gets the same check, and the preset stays under its old name.
    EXPECT_FALSE(manager->renamePreset("Local", "", "Fine", "../up", version, internalCaller));
    EXPECT_TRUE(storedHere("Local", "Fine"));
    // Only scenes have groups: a group of another type would be a folder among its presets.
    for (const char* type : {"Local", "System", "Speaker"}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(manager->addPreset(type, "G", "P", version, internalCaller));
        EXPECT_FALSE(manager->recallPreset(type, "G", "Fine", internalCaller));
        // "Fine" exists as a Local preset without a group. The manager must refuse the group "G"
        // and not ignore it, or this call would delete that preset, which the check after the loop
        // would notice.
        EXPECT_FALSE(manager->deletePreset(type, "G", "Fine", version, internalCaller));
    }
    EXPECT_TRUE(storedHere("Local", "Fine"));
    // None of the refused calls may have left a named group behind.
    for (const auto& group : manager->getGroups())
        EXPECT_TRUE(group->getName().empty());
}

TEST_F(PresetManagerTest, OwnerHearsOfCommandsAndOfEachNewSceneGroup)
{
    auto manager = make();
    ASSERT_TRUE(manager->initialise());
    owner.events.clear();
    ASSERT_TRUE(manager->addPreset("Local", "", "P1", version, internalCaller));
    // The order is part of the contract: first the new current preset, then its unchanged state,
    // then the news that the stored presets differ.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"recalled 4 :P1", "changed 4 :0", "presets"}));
    owner.events.clear();
    ASSERT_TRUE(manager->addPreset("Local", "", "P2", version, internalCaller));
    // Makes P1 current again, so that deleting P2 next concerns a preset that is not current and
    // brings a single event.
    ASSERT_TRUE(manager->recallPreset("Local", "", "P1", internalCaller));
    owner.events.clear();
    ASSERT_TRUE(manager->deletePreset("Local", "", "P2", version, internalCaller));
    EXPECT_EQ(owner.events, std::vector<std::string>{"presets"});
    owner.events.clear();
    ASSERT_TRUE(manager->deletePreset("Local", "", "P1", version, internalCaller));
    // Deleting the current preset is reported as a recall with an empty name, which tells the
    // owner that there is no current preset any more.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"recalled 4 :", "changed 4 :0", "presets"}));

    owner.events.clear();
    // Both scenes go straight into the storage, so the manager has no groups for A and B yet and
    // the owner has heard nothing of them.
    ASSERT_TRUE(storage->save("Scene", "A", "S", R"({"devices":[],"parameters":[{"path":"/Level","value":1}]})"));
    ASSERT_TRUE(storage->save("Scene", "B", "S", R"({"devices":[],"parameters":[{"path":"/Level","value":2}]})"));
    ASSERT_TRUE(manager->recallPreset("Scene", "A", "S", internalCaller));
    ASSERT_TRUE(manager->recallPreset("Scene", "B", "S", internalCaller));
    ASSERT_TRUE(manager->recallPreset("Scene", "A", "S", internalCaller));
    // A group is announced when it is first used, before the recall in it is reported. The third
    // recall finds group A already made, so "group A" does not come again.
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"group A", "recalled 3 A:S", "changed 3 A:0", "group B", "recalled 3 B:S",
                                        "changed 3 B:0", "recalled 3 A:S", "changed 3 A:0"}));
    // The last recall was in A, so its value 1 has replaced the 2 from B.
    EXPECT_EQ(number("/Level"), 1);

    owner.events.clear();
    ASSERT_TRUE(manager->renamePreset("Scene", "A", "S", "T", version, internalCaller));
    // A rename reports the new name but no changed event, because the values were not touched.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"recalled 3 A:T", "presets"}));
    // A name that exists already is never replaced by a rename.
    ASSERT_TRUE(storage->save("Scene", "A", "U", "{}"));
    EXPECT_FALSE(manager->renamePreset("Scene", "A", "T", "U", version, internalCaller));
}

TEST_F(PresetManagerTest, PollReportsChangesAndSavesTheSpecialPresets)
{
    auto manager = make(0x01);
    ASSERT_TRUE(manager->initialise());
    ASSERT_TRUE(manager->addPreset("Local", "", "P1", version, internalCaller));
    owner.events.clear();
    set("/Level", -11);
    // A poll need not find the change at once, so the test allows up to 100 polls of 100 ms. The
    // limit keeps it from hanging if the event never comes.
    for (int i = 0; i < 100 && owner.events.empty(); ++i)
        manager->poll(100);
    // Changing /Level also affects the special preset Current, but the owner hears just of the
    // Local one.
    EXPECT_EQ(owner.events, std::vector<std::string>{"changed 4 :1"});
    std::string current;
    // Polls on until the change is in the file. The level -11 is -1.375 times 8, written as
    // -0x1.600000p+3, so this text is what to look for.
    for (int i = 0; i < 100 && current.find("-0x1.600000p+3") == std::string::npos; ++i) {
        manager->poll(100);
        storage->load("System", "", "Current", current);
    }
    EXPECT_NE(current.find(R"({"path":"/Level","value":"-0x1.600000p+3"})"), std::string::npos);
    // Saving the special preset adds no event, and the changed state of P1 is reported once and
    // not on every poll.
    EXPECT_EQ(owner.events, std::vector<std::string>{"changed 4 :1"});
}

// A special preset whose save failed is kept again after a pause, not forgotten until the next change.
TEST_F(PresetManagerTest, AFailedSaveOfASpecialPresetIsRetriedAfterAPause)
{
    auto manager = make(0x01);
    ASSERT_TRUE(manager->initialise());
    // Removes the saves made during initialise, so that the counts below start with the first
    // attempt for the new level.
    storage->saves.clear();
    storage->failingSaves = 1;
    set("/Level", -11);
    // Ends with the first attempt. It is the failing one, but the storage records it all the same.
    for (int i = 0; i < 100 && storage->saves.empty(); ++i)
        manager->poll(100);
    ASSERT_EQ(storage->saves.size(), 1u);
    std::string current;
    ASSERT_TRUE(storage->load("System", "", "Current", current));
    // The failed save has left the earlier file in place, still without the new level.
    EXPECT_EQ(current.find("-0x1.600000p+3"), std::string::npos);

    // The pause counted in polls of 100 ms. The division drops any remainder, so the checks below
    // are exact only while RetryPauseMs is a multiple of 100.
    const std::uint32_t pausePolls = PresetGroup::RetryPauseMs / 100;
    // Starts at 1 and so makes one poll fewer than the pause needs. The single poll after the
    // check is the one that completes it.
    for (std::uint32_t i = 1; i < pausePolls; ++i)
        manager->poll(100);
    EXPECT_EQ(storage->saves.size(), 1u) << "tried again before the pause was over";
    manager->poll(100);
    ASSERT_EQ(storage->saves.size(), 2u);
    ASSERT_TRUE(storage->load("System", "", "Current", current));
    EXPECT_NE(current.find(R"({"path":"/Level","value":"-0x1.600000p+3"})"), std::string::npos);

    // Once kept, nothing more is written until the next change.
    for (std::uint32_t i = 0; i < 2 * pausePolls; ++i)
        manager->poll(100);
    EXPECT_EQ(storage->saves.size(), 2u);
}

TEST_F(PresetManagerTest, SendAndReceiveGoThroughCollections)
{
    auto manager = make();
    ASSERT_TRUE(manager->initialise());
    std::string answer;
    ASSERT_TRUE(manager->sendPresets(R"({"collection":"complete","types":["System"],"metadata":["name"]})", "", answer,
                                     internalCaller));
    EXPECT_NE(answer.find(R"({"name":"Default","type":"System"})"), std::string::npos);
    // The request asks for version "old" while the call passes "new". The mismatch makes it fail,
    // although the same type was listed just before.
    EXPECT_FALSE(manager->sendPresets(R"({"collection":"complete","version":"old","types":["System"]})", "new", answer,
                                      internalCaller));
    owner.events.clear();
    // A partial collection adds its presets to those already stored. The owner gets one "presets"
    // event and no recall, so an import does not change the current preset.
    ASSERT_TRUE(manager->receivePresets(R"({"collection":"partial","presets":[{"name":"R","type":"Local","text":{}}]})",
                                        "", version, internalCaller));
    EXPECT_TRUE(storedHere("Local", "R"));
    EXPECT_EQ(owner.events, std::vector<std::string>{"presets"});
    EXPECT_FALSE(manager->receivePresets("{", "", version, internalCaller));
}

// The client's listing of everything, taken from the manager directly, against the same listing
// exchanged as JSON: the same presets, checksums and texts, and no listing where the exchange
// gives none.
TEST_F(PresetManagerTest, ListingEverythingGivesWhatItsExchangeGives)
{
    // One case for the content of the preset "Odd". The member listed says whether a listing is
    // expected at all.
    struct Stored {
        const char* name;
        const char* text; // the Local preset "Odd"
        bool listed;
    };
    // A JSON object, valid JSON that is not an object, and text that is not JSON. One preset of
    // the second or third sort is enough to fail the whole listing, not just to be left out of it.
    const Stored cases[] = {{"Object", R"({"parameters":[{"id":3,"value":1.25}],"name":"x"})", true},
                            {"NoObject", "[1,2]", false},
                            {"NoJson", "{broken", false}};
    int round = 0;
    for (const bool speakerProtected : {false, true}) {
        for (const Stored& stored : cases) {
            SCOPED_TRACE(std::string(stored.name) + (speakerProtected ? " protected" : ""));
            // The round number gives each case a folder of its own, so presets of an earlier case
            // cannot appear in a later listing. The manager that used the old storage was local to
            // the loop body and is already gone.
            storage = std::make_unique<RecordingStorage>((folder / ("own" + std::to_string(round++))).string(),
                                                         (folder / "own-ro").string());
            auto manager = make(0x0f, 1);
            ASSERT_TRUE(manager->initialise());
            manager->setSpeakerProtected(speakerProtected);
            ASSERT_TRUE(storage->save("Scene", "G1", "S1", "{}"));
            ASSERT_TRUE(storage->save("Speaker", "", "Tuning", "{}"));
            ASSERT_TRUE(storage->save("Local", "", "Odd", stored.text));

            std::unique_ptr<PresetCollection> exchanged;
            std::string ignored;
            const bool viaJson = PresetCollection::exchange(exchanged, manager.get(), 4, PresetCollection::AllTypes,
                                                            ignored, {}, internalCaller);
            const std::unique_ptr<PresetCollection> listed = manager->listAll();
            EXPECT_EQ(viaJson, stored.listed);
            // Both ways must agree on whether there is a listing. Below this point the two
            // pointers are used without further checks.
            ASSERT_EQ(listed != nullptr, viaJson);
            if (!viaJson)
                continue;
            const PresetEntries& expected = exchanged->getEntries();
            const PresetEntries& got = listed->getEntries();
            // Equal sizes, together with the loop that finds each expected key, mean that neither
            // listing has a preset the other lacks.
            EXPECT_EQ(got.size(), expected.size());
            // Under protection the speaker preset is missing from both listings, although
            // internalCaller made the request. Scenes are not affected.
            EXPECT_EQ(got.count(PresetKey{"Speaker", "", "Tuning"}), speakerProtected ? 0u : 1u);
            EXPECT_EQ(got.count(PresetKey{"Scene", "G1", "S1"}), 1u);
            for (const auto& [key, entry] : expected) {
                SCOPED_TRACE(key.type + "/" + key.group + "/" + key.name);
                const auto found = got.find(key);
                ASSERT_NE(found, got.end());
                EXPECT_EQ(found->second.checksum, entry.checksum);
                // Two empty checksums would be equal as well, so the comparison above needs this
                // check to mean anything.
                EXPECT_FALSE(entry.checksum.empty());
                EXPECT_EQ(found->second.text, entry.text);
                EXPECT_EQ(found->second.modifiedTime, entry.modifiedTime);
            }
        }
    }
}

TEST_F(PresetManagerTest, FactoryResetLevels)
{
    auto manager = make(0x0f, 2);
    ASSERT_TRUE(manager->initialise());
    // A text other than "{}", so that it can be seen whether a reset kept Globals or wrote it
    // again.
    ASSERT_TRUE(storage->save("System", "", "Globals", R"({"parameters":[{"path":"/Brightness","value":10}]})"));
    ASSERT_TRUE(storage->save("Scene", "G", "S", "{}"));
    ASSERT_TRUE(storage->save("Local", "", "Mine", "{}"));

    // The level "config" removes scenes and local presets and makes the numbered ones, two as
    // given to the manager, but it leaves Globals as stored.
    ASSERT_TRUE(manager->factoryReset("config"));
    std::string globals;
    ASSERT_TRUE(storage->load("System", "", "Globals", globals));
    EXPECT_EQ(globals, R"({"parameters":[{"path":"/Brightness","value":10}]})");
    EXPECT_FALSE(storage->exists("Scene", "G", "S"));
    EXPECT_FALSE(storedHere("Local", "Mine"));
    EXPECT_TRUE(storedHere("Local", "Preset 1"));
    EXPECT_TRUE(storedHere("Local", "Preset 2"));

    // An empty level means the same as "system". Globals is saved again in each round, because the
    // round before has reset it to "{}".
    for (const std::string level : {"system", ""}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(storage->save("System", "", "Globals", R"({"parameters":[{"path":"/Brightness","value":10}]})"));
        ASSERT_TRUE(manager->factoryReset(level));
        ASSERT_TRUE(storage->load("System", "", "Globals", globals));
        EXPECT_EQ(globals, "{}");
    }
    // An unknown level is an error and is not treated like the empty one.
    EXPECT_FALSE(manager->factoryReset("reset"));

    set("/Code", 9);
    manager->setSpeakerProtected(true);
    // With the speaker presets protected, clearing is refused before anything changes, so /Code is
    // still 9. The milder provisioningReset is allowed and sets it to 0.
    EXPECT_FALSE(manager->factoryReset("provisioningClear"));
    EXPECT_EQ(number("/Code"), 9);
    ASSERT_TRUE(manager->factoryReset("provisioningReset"));
    EXPECT_EQ(number("/Code"), 0);
    manager->setSpeakerProtected(false);
    setText("/configuration/device/serialnumber", "SN");
    ASSERT_TRUE(manager->factoryReset("provisioningClear"));
    // Clearing also empties the serial number text, and the provisioning preset is still stored
    // afterwards.
    EXPECT_EQ(text("/configuration/device/serialnumber"), "");
    EXPECT_TRUE(storedHere("Provisioning", "mfg.provisioning"));

    // The mask 0x03 leaves out provisioning. The reset is refused even though the shared storage
    // still holds a provisioning preset from the first manager.
    auto withoutProvisioning = make(0x03);
    EXPECT_FALSE(withoutProvisioning->factoryReset("provisioningReset"));
}

TEST_F(PresetManagerTest, ResetRecallsTheDefaultPresetAndClearsTheGroupsCurrentPresets)
{
    auto manager = make(0x01, 1);
    ASSERT_TRUE(manager->initialise());
    // Makes a Local group with a current preset, so that the reset has one to clear.
    ASSERT_TRUE(manager->addPreset("Local", "", "P1", version, internalCaller));
    ASSERT_TRUE(storage->save("System", "", "Default", "{}"));
    ASSERT_TRUE(manager->factoryReset("system"));
    for (const auto& group : manager->getGroups()) {
        if (group->getKind() == PresetKindLocal) {
            // If P1 stayed current, a later store under that name would still be accepted after
            // the reset.
            EXPECT_EQ(group->currentPreset(), nullptr);
        }
    }
    const auto& last = owner.events;
    // The sizes are unsigned, so with fewer than three events the index below would wrap round to
    // a huge number.
    ASSERT_GE(last.size(), 3u);
    // The recall of Default is reported last of all recalls, with one event between it and the
    // closing "presets".
    EXPECT_EQ(last[last.size() - 3], "recalled 6 :Default");
    EXPECT_EQ(last.back(), "presets");
}

// After a firmware change every stored local preset is brought in line with the model once.
TEST_F(PresetManagerTest, FirmwareChangeUpgradesStoredPresets)
{
    LocalPreset fresh(device.get(), "L");
    ASSERT_TRUE(fresh.loadText(false));
    // Takes a complete, valid preset and puts 99 in for /Level, so the upgrade has just this one
    // value to correct.
    std::string outOfRange = fresh.getText();
    const std::string levelZero = R"({"path":"/Level","value":"0x0.000000p+0"})";
    outOfRange.replace(outOfRange.find(levelZero), levelZero.size(), R"({"path":"/Level","value":99})");
    ASSERT_TRUE(storage->save("Local", "", "Old", outOfRange));
    // Lists one parameter that the model does not have, and none of those it does have.
    ASSERT_TRUE(storage->save("Local", "", "Gone", R"({"parameters":[{"path":"/Removed","value":1}]})"));
    auto manager = make(0x01);
    // Called without initialise, on a storage where no version has been recorded yet, which counts
    // as a change of firmware.
    ASSERT_TRUE(manager->checkFirmwareVersion());
    std::string text;
    ASSERT_TRUE(storage->load("Local", "", "Old", text));
    EXPECT_EQ(text, fresh.getText());
    ASSERT_TRUE(storage->load("Local", "", "Gone", text));
    // The unknown parameter is dropped and the missing ones are added from the model, so both
    // presets end with the text of a fresh one.
    EXPECT_EQ(text, fresh.getText());
}

TEST_F(PresetManagerTest, AModelWithoutAVersionStillSetsUpItsSpecialPresets)
{
    // Takes the whole device object out of the model, and with it the version. Must happen before
    // the manager is made, so that it never sees one.
    objectAt("configuration")->removeObject(objectAt("configuration/device")->getObjectId());
    // 99 is out of range and would be replaced if the upgrade ran, as the test above shows.
    // Finding it unchanged at the end proves that it did not run.
    ASSERT_TRUE(storage->save("Local", "", "Kept", R"({"parameters":[{"path":"/Level","value":99}]})"));
    auto manager = make(0x03);
    ASSERT_TRUE(manager->initialise());
    EXPECT_NE(manager->getCurrentGroup(), nullptr);
    EXPECT_NE(manager->getGlobalsGroup(), nullptr);
    // An empty version is the version last run: nothing is upgraded.
    std::string text;
    ASSERT_TRUE(storage->load("Local", "", "Kept", text));
    EXPECT_EQ(text, R"({"parameters":[{"path":"/Level","value":99}]})");
}

} // namespace
