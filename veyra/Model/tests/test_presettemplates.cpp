// Preset contents shared by the devices of one type: the first device's filled presets are kept
// by class, a later device takes them into entries of its own parameters, exactly as if it had
// filled them itself, and never sees a value changed or stored on another device. A model that is
// not of the template's type, or a stored text that is not the template's source, fills itself. A
// start-up from the templates ends as a start-up that fills its presets itself.

#include "objects/objectcallback.h"
#include "presets/presetgroup.h"
#include "presets/presetkinds.h"
#include "presets/presettemplates.h"
#include "presets_test_support.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace PresetTest;

// What a preset holds: its text and its entries as (path, value text).
using Content = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

std::string valueAt(const Content& content, const std::string& path)
{
    for (const auto& [entryPath, value] : content.second)
        if (entryPath == path)
            return value;
    ADD_FAILURE() << "no entry of " << path;
    return std::string();
}

Content contentOf(const ParameterPreset& preset)
{
    Content content{preset.getText(), {}};
    for (const ParameterEntry& entry : preset.getEntries())
        content.second.emplace_back(entry.parameter->getPath(), entry.value.toString());
    return content;
}

struct Kind {
    const char* name;
    std::function<std::unique_ptr<ParameterPreset>(ModelRoot*)> make;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all{
        {"local", [](ModelRoot* root) { return std::make_unique<LocalPreset>(root, "P"); }},
        {"globals", [](ModelRoot* root) { return std::make_unique<GlobalsPreset>(root, "P"); }},
        {"speaker", [](ModelRoot* root) { return std::make_unique<SpeakerPreset>(root, "P"); }},
        {"system", [](ModelRoot* root) { return std::make_unique<SystemPreset>(root, "P"); }},
        {"faults", [](ModelRoot* root) { return std::make_unique<FaultsPreset>(root, "P"); }},
        {"provisioning",
         [](ModelRoot* root) { return std::make_unique<ProvisioningPreset>(root, "mfg.provisioning", false, true); }},
        {"resettable provisioning",
         [](ModelRoot* root) { return std::make_unique<ProvisioningPreset>(root, "mfg.provisioning", true, false); }},
    };
    return all;
}

class PresetTemplatesTest : public PresetDeviceTest {
protected:
    // A fresh preset of the kind on the device, loaded with (or without) the templates.
    std::unique_ptr<ParameterPreset> fresh(const Kind& kind, Device& on, PresetTemplates* shared,
                                           const std::string& stored = "{}")
    {
        std::unique_ptr<ParameterPreset> preset = kind.make(&on);
        preset->setTemplates(shared);
        preset->setText(stored);
        EXPECT_TRUE(preset->loadText(false)) << kind.name;
        return preset;
    }

    PresetTemplates templates;
};

TEST_F(PresetTemplatesTest, ALaterDeviceTakesWhatItWouldHaveFilledIntoItsOwnParameters)
{
    build();
    std::unique_ptr<Device> first = std::move(device);
    Device& second = build();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const auto own = fresh(kind, second, nullptr);
        const auto kept = fresh(kind, *first, &templates);
        const std::size_t classes = templates.size();
        ASSERT_GT(classes, 0u);
        const auto taken = fresh(kind, second, &templates);
        // Taking keeps nothing more.
        EXPECT_EQ(templates.size(), classes);
        EXPECT_EQ(contentOf(*taken), contentOf(*own));
        EXPECT_EQ(contentOf(*kept), contentOf(*own));
        EXPECT_FALSE(taken->isModified());
        ASSERT_EQ(taken->getEntries().size(), own->getEntries().size());
        for (std::size_t i = 0; i < own->getEntries().size(); ++i)
            EXPECT_EQ(taken->getEntries()[i].parameter, own->getEntries()[i].parameter);
    }
    // The provisioning kinds keep their aliases as when filled.
    ProvisioningPreset own(&second, "mfg.provisioning", false, true);
    own.setText("{}");
    ASSERT_TRUE(own.loadText(false));
    ProvisioningPreset taken(&second, "mfg.provisioning", false, true);
    taken.setTemplates(&templates);
    taken.setText("{}");
    ASSERT_TRUE(taken.loadText(false));
    EXPECT_EQ(taken.getAliases(), own.getAliases());
    EXPECT_FALSE(own.getAliases().empty());
    first.reset();
}

TEST_F(PresetTemplatesTest, PresetsTakenThroughOneStartUpWalkHoldWhatTheirOwnWalksGive)
{
    build();
    std::unique_ptr<Device> first = std::move(device);
    Device& second = build();
    StartUpWalk walk;
    const std::vector<ParameterBase*>* walked = walk.of(second.getMainObject());
    ASSERT_NE(walked, nullptr);
    EXPECT_EQ(*walked, PresetTemplates::walk(second.getMainObject()));
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        fresh(kind, *first, &templates);
        const auto alone = fresh(kind, second, &templates);
        std::unique_ptr<ParameterPreset> throughWalk = kind.make(&second);
        throughWalk->setTemplates(&templates, &walk);
        throughWalk->setText("{}");
        ASSERT_TRUE(throughWalk->loadText(false));
        EXPECT_EQ(contentOf(*throughWalk), contentOf(*alone));
        // Every preset of the start-up reads the one walk.
        EXPECT_EQ(walk.of(second.getMainObject()), walked);
    }
    // Finished, it holds nothing: a preset loaded later walks the model as it is then.
    walk.finish();
    EXPECT_EQ(walk.of(second.getMainObject()), nullptr);
    const Kind& local = kinds().front();
    std::unique_ptr<ParameterPreset> later = local.make(&second);
    later->setTemplates(&templates, &walk);
    later->setText("{}");
    ASSERT_TRUE(later->loadText(false));
    EXPECT_EQ(contentOf(*later), contentOf(*fresh(local, second, nullptr)));
    first.reset();
}

TEST_F(PresetTemplatesTest, AValueStoredOnOneDeviceNeverReachesAnother)
{
    build();
    std::unique_ptr<Device> first = std::move(device);
    Device& second = build();
    const Kind& local = kinds().front();
    const auto kept = fresh(local, *first, &templates);
    const Content before = contentOf(*kept);
    auto taken = fresh(local, second, &templates);
    // The text is held once until a device changes its own.
    EXPECT_EQ(&taken->getText(), &kept->getText());

    set("/Level", -6);
    std::string version;
    ASSERT_TRUE(taken->storePreset("Local", "", "P", version, internalCaller));
    ASSERT_TRUE(taken->saveText());
    const std::string stored = text("/Level");
    EXPECT_EQ(valueAt(contentOf(*taken), "/Level"), stored);
    EXPECT_NE(valueAt(before, "/Level"), stored);
    EXPECT_NE(taken->getText(), before.first);
    // The first device's preset, and one the first device takes now, hold the defaults.
    EXPECT_EQ(contentOf(*kept), before);
    EXPECT_EQ(contentOf(*fresh(local, *first, &templates)), before);
    EXPECT_EQ(first->getMainObject()->getParameter("Level", internalCaller)->getNumeric(internalCaller, false, true),
              0.0);

    // A recall on the first device sets its own parameters only.
    first->getMainObject()->getParameter("Level", internalCaller)->setNumeric(-3, internalCaller, true, true);
    ASSERT_TRUE(kept->recallPreset("Local", "", "P", internalCaller));
    EXPECT_EQ(first->getMainObject()->getParameter("Level", internalCaller)->getNumeric(internalCaller, false, true),
              0.0);
    EXPECT_EQ(number("/Level"), -6.0);
    first.reset();
}

TEST_F(PresetTemplatesTest, WhatIsNotTheTemplatesFillsItself)
{
    build();
    const Kind& local = kinds().front();
    const Content own = contentOf(*fresh(local, *device, nullptr));
    const auto stored = contentOf(*fresh(local, *device, nullptr, R"({"note":"kept"})"));
    const std::size_t walked = PresetTemplates::walk(device->getMainObject()).size();
    ASSERT_GT(walked, 1u);
    const auto entriesOfFirst = [&](std::size_t count, std::uint16_t id) {
        std::vector<PresetTemplates::Entry> entries(1);
        entries[0].id = id;
        entries[0].position = static_cast<std::uint32_t>(count);
        return entries;
    };
    const std::uint16_t firstId = PresetTemplates::walk(device->getMainObject()).front()->getId();

    const auto notThis = std::make_shared<const std::string>("NOT THIS");
    struct Case {
        const char* name;
        PresetTemplates::Content content;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"another walk length", {"{}", notThis, entriesOfFirst(0, firstId), walked + 1}, "{}"},
        {"another parameter at a position",
         {"{}", notThis, entriesOfFirst(0, static_cast<std::uint16_t>(firstId + 1000)), walked},
         "{}"},
        {"a position past the walk", {"{}", notThis, entriesOfFirst(walked, firstId), walked}, "{}"},
        {"another stored text", {"{}", notThis, entriesOfFirst(0, firstId), walked}, R"({"note":"kept"})"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        PresetTemplates shared;
        shared.remember(2, std::make_shared<PresetTemplates::Content>(one.content));
        const auto preset = fresh(local, *device, &shared, one.stored);
        EXPECT_EQ(contentOf(*preset), one.stored == "{}" ? own : stored);
        // A template of the class is there already: the preset's own content is not kept over it.
        EXPECT_EQ(shared.find(2)->text, notThis);
    }

    // The same content where it fits is taken as it stands.
    PresetTemplates fitting;
    fitting.remember(2, std::make_shared<PresetTemplates::Content>(PresetTemplates::Content{
                            "{}", std::make_shared<const std::string>("THIS"), entriesOfFirst(0, firstId), walked}));
    const auto taken = fresh(local, *device, &fitting);
    EXPECT_EQ(taken->getText(), "THIS");
    ASSERT_EQ(taken->getEntries().size(), 1u);
    EXPECT_EQ(taken->getEntries()[0].parameter, PresetTemplates::walk(device->getMainObject()).front());

    // A preset with stored parameters is read as it is, and keeps nothing.
    PresetTemplates shared;
    const auto read = fresh(local, *device, &shared, own.first);
    EXPECT_EQ(contentOf(*read), own);
    EXPECT_EQ(shared.size(), 0u);
}

// A text written from the entries alone is not read back when written again; any other text is,
// so that what else it holds stays.
TEST_F(PresetTemplatesTest, WritingAgainKeepsWhatTheTextHolds)
{
    build();
    const Kind& local = kinds().front();
    const auto hasNote = [](const std::string& text) { return text.find(R"("note":"kept")") != std::string::npos; };

    const auto own = fresh(local, *device, nullptr);
    ASSERT_TRUE(own->saveText());
    const std::string ownText = own->getText();
    EXPECT_FALSE(hasNote(ownText));
    // The same text given from outside, with a member more.
    std::string withNote = ownText;
    withNote.insert(1, R"("note":"kept",)");
    own->setText(withNote);
    ASSERT_TRUE(own->loadText(false));
    set("/Level", -6);
    std::string version;
    ASSERT_TRUE(own->storePreset("Local", "", "P", version, internalCaller));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(own->saveText());
        EXPECT_TRUE(hasNote(own->getText())) << i;
    }

    // Taken from the type and written, as filled and written.
    set("/Level", 0);
    const auto filled = fresh(local, *device, &templates);
    const auto taken = fresh(local, *device, &templates);
    ASSERT_TRUE(filled->saveText());
    ASSERT_TRUE(taken->saveText());
    EXPECT_EQ(taken->getText(), filled->getText());
    EXPECT_EQ(taken->getText(), ownText);
    // A text set after the last write is read again.
    taken->setText(withNote);
    ASSERT_TRUE(taken->saveText());
    EXPECT_TRUE(hasNote(taken->getText()));
}

// A device's start-up takes from its type; what is set up after it (a reset) fills itself.
TEST_F(PresetTemplatesTest, OnlyTheStartUpTakesFromTheType)
{
    startTemplates = std::make_shared<PresetTemplates>();
    build();
    // The first device kept its special presets' classes: local, globals, provisioning, faults.
    EXPECT_EQ(startTemplates->size(), 4u);
    const std::string filled = manager().getCurrentGroup()->currentPreset()->getText();

    // A device of the type whose template says something else starts from it.
    const std::size_t walked = PresetTemplates::walk(device->getMainObject()).size();
    auto marked = std::make_shared<PresetTemplates::Content>();
    marked->source = "{}";
    marked->text = std::make_shared<const std::string>(R"({"parameters":[]})");
    marked->parameterCount = walked;
    startTemplates = std::make_shared<PresetTemplates>();
    startTemplates->remember(2, marked);
    build();
    EXPECT_EQ(manager().getCurrentGroup()->currentPreset()->getText(), *marked->text);

    // A reset sets the special presets up again from the model.
    ASSERT_TRUE(manager().factoryReset("system"));
    EXPECT_EQ(manager().getCurrentGroup()->currentPreset()->getText(), filled);
}

// A value exactly; a device's own presets version (a new UUID at each start) only as there.
std::string valueOf(ParameterBase& parameter)
{
    if (parameter.getPath() == "/Presets/Version")
        return parameter.getAnyValue(internalCaller, false, true).toString().empty() ? "none" : "some";
    return parameter.getAnyValue(internalCaller, false, true).toString(StringFormat(17, StringFormat::Hexadecimal, 0));
}

// Hears every parameter change of a device: the changed ones in order, and how many came unchanged.
// One that does not need the unchanged ones says so.
class StartUpChanges : public DeviceListener {
public:
    explicit StartUpChanges(bool needsUnchanged) : needsUnchanged(needsUnchanged) {}
    bool hearsUnchanged() const override { return needsUnchanged; }
    void parameterChanged(Device*, ModelObject*, ParameterBase* parameter, std::uint8_t flags,
                          const GlobalAddress&) override
    {
        if (flags != 0)
            changed.push_back(parameter->getPath() + "=" + valueOf(*parameter));
        else
            ++unchanged;
    }
    std::vector<std::string> changed;
    std::size_t unchanged = 0;
    bool needsUnchanged;
};

// What a started device holds and heard, and what a recall of its defaults after a change does.
struct Started {
    std::map<std::string, std::string> values;
    std::vector<std::string> presetTexts;
    std::vector<std::string> changed;
    std::size_t unchanged = 0;
    std::map<std::string, std::string> valuesAfter;
    std::vector<std::string> changedAfter;
    std::size_t unchangedAfter = 0;
};

struct StartCase {
    const char* name;
    // Set on the tree before its start-up (its presets then recall what they hold over them).
    std::vector<std::pair<std::string, double>> numbers;
    std::vector<std::pair<std::string, std::string>> texts;
};

TEST_F(PresetTemplatesTest, AStartUpFromTheTemplatesEndsAsOneThatFillsItsPresets)
{
    const StartCase cases[] = {
        {"a tree at its defaults", {}, {}},
        {"values off what the presets hold, one recalled inside the hold",
         {{"/Level", -6}, {"/Audio/Muted Level", -3}, {"/Ratio", 1.5}, {"/Code", 9}},
         {{"/Label", "stage left"}}},
        {"only the value recalled inside the hold off", {{"/Audio/Muted Level", 4}}, {}},
    };
    const auto valuesOf = [](Device& of) {
        std::map<std::string, std::string> values;
        for (ParameterBase* parameter : PresetTemplates::walk(of.getMainObject()))
            if (!parameter->isWriteOnly())
                values[parameter->getPath()] = valueOf(*parameter);
        return values;
    };
    // Each case heard by a listener that follows changes only; one by a listener that needs every set.
    const std::pair<const StartCase*, bool> runs[] = {
        {&cases[0], false}, {&cases[1], false}, {&cases[2], false}, {&cases[1], true}};
    for (const auto& run : runs) {
        const StartCase& sample = *run.first;
        const bool needsUnchanged = run.second;
        SCOPED_TRACE(sample.name);
        SCOPED_TRACE(needsUnchanged ? "heard by a listener that needs unchanged sets" : "heard by changes only");
        const auto start = [&](std::shared_ptr<PresetTemplates> shared) {
            // The presets' folder only: the context's event log writes beside it on its own thread.
            std::filesystem::remove_all(folder / "storage" / "Presets");
            StartUpChanges heard(needsUnchanged);
            startTemplates = std::move(shared);
            beforeFinish = [&](Device& built) {
                for (const auto& [path, value] : sample.numbers)
                    set(path, value);
                for (const auto& [path, value] : sample.texts)
                    setText(path, value);
                built.addListener(&heard);
            };
            build();
            beforeFinish = nullptr;
            device->removeListener(&heard);
            Started result;
            result.values = valuesOf(*device);
            for (PresetGroup* group : {manager().getCurrentGroup(), manager().getGlobalsGroup(),
                                       manager().getFaultsGroup(), manager().getProvisioningGroup()})
                result.presetTexts.push_back(group && group->currentPreset() ? group->currentPreset()->getText() : "");
            result.changed = heard.changed;
            result.unchanged = heard.unchanged;
            // What the started device does: its current preset recalled after a change.
            set("/Level", -10);
            set("/Audio/Muted Level", -20);
            StartUpChanges later(needsUnchanged);
            device->addListener(&later);
            Preset* current = manager().getCurrentGroup()->currentPreset();
            EXPECT_TRUE(current && current->recallPreset("", "", "", internalCaller));
            device->removeListener(&later);
            result.valuesAfter = valuesOf(*device);
            result.changedAfter = later.changed;
            result.unchangedAfter = later.unchanged;
            return result;
        };
        const Started full = start(nullptr);
        const auto shared = std::make_shared<PresetTemplates>();
        const Started first = start(shared);
        ASSERT_EQ(shared->size(), 4u);
        const Started taken = start(shared);

        EXPECT_EQ(taken.values, full.values);
        EXPECT_EQ(first.values, full.values);
        EXPECT_EQ(taken.presetTexts, full.presetTexts);
        EXPECT_EQ(taken.changed, full.changed);
        EXPECT_EQ(first.changed, full.changed);
        // The values held already were set again only where someone hears unchanged sets.
        if (needsUnchanged) {
            EXPECT_EQ(taken.unchanged, full.unchanged);
        } else {
            EXPECT_LT(taken.unchanged, full.unchanged);
        }
        EXPECT_EQ(first.unchanged, full.unchanged);
        // Once started, a recall ends the same on both, and sets every entry again where it is heard.
        EXPECT_EQ(taken.valuesAfter, full.valuesAfter);
        EXPECT_EQ(taken.changedAfter, full.changedAfter);
        if (needsUnchanged) {
            EXPECT_EQ(taken.unchangedAfter, full.unchangedAfter);
        }
        EXPECT_FALSE(full.changedAfter.empty());
        EXPECT_EQ(full.valuesAfter.at("/Level"), full.values.at("/Level"));
        EXPECT_EQ(full.valuesAfter.at("/Audio/Muted Level"), full.values.at("/Audio/Muted Level"));
    }
}

// Needs the unchanged sets only once it has heard one parameter change, as a listener that starts
// following the device part way through its start-up would.
class WakesOnChangeOf : public DeviceListener {
public:
    explicit WakesOnChangeOf(std::string path) : path(std::move(path)) {}
    bool hearsUnchanged() const override { return awake; }
    void parameterChanged(Device*, ModelObject*, ParameterBase* parameter, std::uint8_t flags,
                          const GlobalAddress&) override
    {
        if (flags != 0) {
            changed.push_back(parameter->getPath() + "=" + valueOf(*parameter));
            awake = awake || parameter->getPath() == path;
        } else if (awake) {
            unchangedAwake.push_back(parameter->getPath());
        }
    }
    std::string path;
    bool awake = false;
    std::vector<std::string> changed;
    std::vector<std::string> unchangedAwake;
};

TEST_F(PresetTemplatesTest, AStartUpFromTheTemplatesSetsTheHeldValuesAgainOnceTheyAreHeard)
{
    // The value off what the presets hold comes first among its object's: the ones after it are
    // skipped as held until its recall wakes the listener.
    const auto start = [&](std::shared_ptr<PresetTemplates> shared) {
        std::filesystem::remove_all(folder / "storage" / "Presets");
        WakesOnChangeOf heard("/Level");
        startTemplates = std::move(shared);
        beforeFinish = [&](Device& built) {
            set("/Level", -6);
            built.addListener(&heard);
        };
        build();
        beforeFinish = nullptr;
        device->removeListener(&heard);
        return heard;
    };
    const WakesOnChangeOf full = start(nullptr);
    const auto shared = std::make_shared<PresetTemplates>();
    start(shared);
    ASSERT_EQ(shared->size(), 4u);
    const WakesOnChangeOf taken = start(shared);
    ASSERT_FALSE(full.changed.empty());
    EXPECT_EQ(taken.changed, full.changed);
    // Every held value after the change is set again and heard, the first change's siblings too.
    ASSERT_FALSE(full.unchangedAwake.empty());
    EXPECT_EQ(taken.unchangedAwake, full.unchangedAwake);
    EXPECT_NE(std::find(taken.unchangedAwake.begin(), taken.unchangedAwake.end(), "/Ratio"),
              taken.unchangedAwake.end());
}

// Hears every parameter change reaching the object it is registered with, as the console's do.
class ChangesReaching : public ObjectCallback {
public:
    void onParameterChanged(ModelObject*, ParameterBase* parameter, bool changed, const GlobalAddress&) override
    {
        if (changed)
            this->changed.push_back(parameter->getPath() + "=" + valueOf(*parameter));
        else
            ++unchanged;
    }
    std::vector<std::string> changed;
    std::size_t unchanged = 0;
};

TEST_F(PresetTemplatesTest, AStartUpFromTheTemplatesSetsEveryValueAgainUnderACallback)
{
    struct Heard {
        std::vector<std::string> changed;
        std::size_t unchanged = 0;
        std::size_t deviceUnchanged = 0;
    };
    const auto start = [&](std::shared_ptr<PresetTemplates> shared) {
        std::filesystem::remove_all(folder / "storage" / "Presets");
        // The device itself follows changes only: the callback alone needs the unchanged sets.
        StartUpChanges heard(false);
        ChangesReaching reaching;
        startTemplates = std::move(shared);
        beforeFinish = [&](Device& built) {
            set("/Level", -6);
            built.addListener(&heard);
            built.getMainObject()->addCallback(&reaching);
        };
        build();
        beforeFinish = nullptr;
        device->removeListener(&heard);
        device->getMainObject()->removeCallback(&reaching);
        return Heard{reaching.changed, reaching.unchanged, heard.unchanged};
    };
    const Heard full = start(nullptr);
    const auto shared = std::make_shared<PresetTemplates>();
    start(shared);
    ASSERT_EQ(shared->size(), 4u);
    const Heard taken = start(shared);
    EXPECT_FALSE(full.changed.empty());
    EXPECT_GT(full.unchanged, 0u);
    EXPECT_EQ(taken.changed, full.changed);
    EXPECT_EQ(taken.unchanged, full.unchanged);
    // What reaches the device reached the callback on the way: nothing of it was left out.
    EXPECT_EQ(taken.deviceUnchanged, full.deviceUnchanged);
}

} // namespace
