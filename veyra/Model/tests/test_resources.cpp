// The project's own definition and design files: they parse, and the models built from them
// hold every path, law, range, flag and mark the rest of the system expects. The models are
// walked through the registered class structures (each class expanded as the build does, with
// the design's attribute values and the client's skip mask), without building model objects.

#include "definitions/attributedefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinition.h"
#include "laws/controllaw.h"
#include "objects/configobjectinstance.h"
#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "parser_test_support.h"
#include "parsers/designparser.h"
#include "parsers/poparser.h"
#include "resource_test_support.h"
#include "values/modelstream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

using namespace ParserTest;

namespace {

using ResourceTest::classFiles;
using ResourceTest::definitionFiles;

// The skip mask the model client builds devices with: no device abstractions, bindings,
// layouts (and the undefined bit 0x4).
constexpr std::uint32_t clientSkipMask = 294;

// Parameter flag bits.
constexpr std::uint32_t Sensor = 0x2, ReadOnly = 0x20, WriteOnly = 0x40, Const = 0x80, InPreset = 0x10000,
                        InCurrent = 0x40000, NotSynchronized = 0x80000, IsProvisioning = 0x400000, InFaults = 0x2000000;

// One row of expectations per design. The channel count, the mode texts and the subwoofer mark
// decide in modelPaths which paths are required beyond the common ones, so a new row needs them
// right as well as its names.
struct Model {
    const char* code;
    const char* className;
    const char* deviceName;
    const char* mainClass;
    int channels;
    std::vector<std::string> modes; // texts of "/Speaker/Mode"; empty: no mode
    bool subwoofer;
};

// The order matters at both ends. RangesAndDefaultsAreRealistic and the enumeration test take
// front() for a two-channel model with High Pass Enable, and the enumeration test takes back() for
// a subwoofer with Low Pass Frequency. The codes also name the design files, so the table and the
// folder have to change together.
const std::vector<Model> models = {
    {"T4", "tavrin.odalin.t4", "ARRAY-MODEL-A", "tavrin.odalin.linearray.pole", 2, {"Array", "Fill", "SA"}, false},
    {"T7", "tavrin.odalin.t7", "ARRAY-MODEL-B", "tavrin.odalin.linearray", 2, {"Array", "Fill"}, false},
    {"P6", "tavrin.odalin.p6", "POINT-MODEL-A", "tavrin.odalin.pointsource.mode", 2, {"Monitor", "Main"}, false},
    {"P8", "tavrin.odalin.p8", "POINT-MODEL-B", "tavrin.odalin.pointsource.mode", 2, {"Monitor", "Main"}, false},
    {"P9", "tavrin.odalin.p9", "POINT-MODEL-C", "tavrin.odalin.pointsource", 2, {}, false},
    {"B2", "tavrin.odalin.b2", "SUB-MODEL-A", "tavrin.odalin.subwoofer", 1, {}, true},
    {"B5", "tavrin.odalin.b5", "SUB-MODEL-B", "tavrin.odalin.subwoofer", 1, {}, true},
    {"F3", "tavrin.odalin.f3", "FLYSUB-MODEL-A", "tavrin.odalin.subwoofer", 1, {}, true},
    {"F6", "tavrin.odalin.f6", "FLYSUB-MODEL-B", "tavrin.odalin.subwoofer", 1, {}, true},
};

std::string designFile(const Model& model)
{
    // The code is the variable part of the name: "T4" gives "OdalinDesign_T4.xml".
    return definitionFiles + "/OdalinDesignFiles/OdalinDesign_" + model.code + ".xml";
}

// One parameter of a walked model.
struct WalkedParameter {
    std::string objectPath;
    // Not owned here. It points into one of the structures kept in WalkedModel::structures, so it
    // is valid as long as the model that holds this parameter.
    ParameterDefinitionBase* definition = nullptr;
    // Kept in the order the walk meets them, so the place of a text is the value it stands for:
    // the first is 0.
    std::vector<std::string> enumTexts;
    // Left unset where the design gives no value, which is different from an empty text. A
    // comparison with an expected text then fails.
    std::optional<std::string> designValue;
    bool inTuning = false; // inside a subtree marked for speaker tuning
    bool userDsp = false;  // inside a subtree (or itself) marked as user DSP
};

// One object of a walked model.
struct WalkedObject {
    std::string className;
    ValueMap meta;
    // Stored as double whichever integer type the attribute has, so the tests can compare with
    // plain numbers.
    std::map<std::string, double> attributes; // values after the design's settings
    std::vector<std::string> children;
};

// A model as the build would make it: objects and parameters by path, and what did not fit.
struct WalkedModel {
    std::map<std::string, WalkedObject> objects; // "" is the main object
    std::map<std::string, WalkedParameter> parameters;
    // Findings are gathered as texts instead of being asserted during the walk. One walk can so
    // report several at once, a test of a good design expects an empty list, and
    // TheWalkReportsWhatADesignGetsWrong can compare the list itself.
    std::vector<std::string> problems;
    // The expanded structures, which the parameters' definitions belong to.
    std::vector<std::unique_ptr<StructureMember>> structures;

    // Throws with the path in the message when it is not there, which ends the running test. A
    // test that wants to go on past a missing path asks has() first.
    const WalkedParameter& parameter(const std::string& path) const
    {
        const auto found = parameters.find(path);
        if (found == parameters.end())
            throw std::out_of_range("no parameter " + path);
        return found->second;
    }
    bool has(const std::string& path) const { return parameters.count(path) != 0; }
};

// Goes by way of the text, so it does not depend on the kind of number the value holds: a design's
// 24 becomes "24" and then 24.0. A value whose text does not start with a number makes std::stod
// throw.
double toNumber(const AnyValue& value)
{
    return std::stod(value.toString());
}

// The object a class is expanded into: the ids it holds and the variables (its attributes)
// that conditions read.
class WalkTarget : public ModelObject {
public:
    // An unknown name gives an empty AnyValue; hasVariable tells that case from a variable that is
    // set.
    AnyValue getVariable(const std::string& name) override
    {
        const auto found = variables.find(name);
        return found == variables.end() ? AnyValue() : found->second;
    }
    bool hasVariable(const std::string& name) override { return variables.count(name) != 0; }
    ModelObject* getParent() override { return nullptr; }
    using ModelObject::hasAttribute;
    using ModelObject::hasParameter;
    // This and the next method answer from the ids recorded so far, so the replies change as the
    // expansion goes on. Overriding them would hide the base class's other overloads of the same
    // names, hence the using declarations above.
    bool hasParameter(std::uint16_t id, const GlobalAddress&) override { return parameters.count(id) != 0; }
    bool hasAttribute(std::uint16_t id) override { return attributes.count(id) != 0; }

    // The visit methods of WalkingStructure fill these three as members are met: ids in the two
    // sets, and attribute values by name for the conditions.
    std::set<std::uint16_t> parameters;
    std::set<std::uint16_t> attributes;
    std::map<std::string, AnyValue> variables;
};

// Expands one class structure as the build does (numbering, conditions, the skip mask),
// recording what its members create, and walks into the sub-objects with their design
// instances.
class WalkingStructure : public ModelObjectStructure {
public:
    // The path is "" for the main object. The instance is null for an object the design does not
    // mention, which then keeps its class defaults. The two marks are those of the parent, and
    // walk adds the class's own.
    WalkingStructure(LibContext* context, WalkedModel& model, std::string path, const ConfigObjectInstance* instance,
                     bool inTuning, bool userDsp)
        : ModelObjectStructure(context),
          model(model),
          path(std::move(path)),
          instance(instance),
          inTuning(inTuning),
          userDsp(userDsp)
    {}

    // Builds the class under the walker's path.
    void walk(const std::string& className)
    {
        ObjectClassRegistry& registry = *getContext()->getClassRegistry();
        const auto registered = registry.getStructure(className);
        // An unknown class is noted and the walk of this object stops before an entry is made for
        // it in the model. The caller goes on with the next member, so one bad class name does not
        // hide other problems.
        if (!registered) {
            model.problems.push_back(where() + ": class " + className + " is not registered");
            return;
        }
        // The registered structure is shared by the objects of its class, for example the 24 user
        // bands, so it is not expanded itself. Its members are written to a stream and read back
        // into this walker, which gives each object its own copy to expand and its own definitions
        // to point at.
        MemoryStream stream(100);
        registered->writeToStream(stream);
        readFromStream(stream);

        // The reference stays good while sub-objects add their entries, as a std::map does not
        // move its elements. The entry is made before the expansion, so the parent is in the model
        // before its children.
        WalkedObject& object = model.objects[path];
        object.className = className;
        object.meta = registered->getMetaMap();
        // Marks pass downwards: once set by a parent or by this class they hold for the objects
        // below. They have to be settled before the expansion, since visitParameter and
        // visitObject read them.
        inTuning = inTuning || markedTrue(object.meta, "veyra.speaker.tuning");
        userDsp = userDsp || markedTrue(object.meta, "veyra.preset.userdsp");
        // Collected up front because visitAttribute takes its value from this map and removes it.
        // What is left at the end is a design value that found no attribute.
        if (instance) {
            for (const auto& [name, value] : instance->getSettings().getAttributeSettings())
                designAttributes[name] = value;
        }
        // Between them, the two calls below lead to the visit methods of this class, with the ids
        // and names of the members. The check for leftovers has to come after both, because it
        // relies on what those methods have claimed.
        std::int32_t counter = 1;
        visitMembers(&target, counter, 14);
        MemberInfo info;
        expandMembers(ExpandOffsets{}, info);
        checkDesignCovered();
    }

    // The target is the variable context for the structure's conditions, so a condition finds the
    // attribute values visitAttribute has stored so far.
    ScriptVariableContext* getParent() override { return &target; }
    ModelObject& requireObject() override { return target; }
    // Parts under this mask are left out of the walk as they are left out of the client's devices,
    // which keeps the walked model comparable with a built one.
    std::uint32_t getSkipMask() const override { return clientSkipMask; }

    void visitParameter(bool begin, std::uint16_t id, const std::string& name, const std::string&,
                        ParameterDefinitionBase* definition, MemberInfo&) override
    {
        // A member is reported with begin true and may be reported again with begin false. Only
        // the first kind records something; otherwise claimName would take the second report for a
        // duplicate.
        if (!begin)
            return;
        // From here on target.hasParameter answers true for this id.
        target.parameters.insert(id);
        claimName(name);
        // The four names are reported as problems, but the parameter is still recorded, so later
        // look-ups of its path work and the rest of the object is checked too.
        if (name == "min" || name == "max" || name == "flags" || name == "stepsize")
            model.problems.push_back(where() + ": parameter named " + name);
        WalkedParameter& parameter = model.parameters[pathOf(name)];
        parameter.objectPath = path;
        parameter.definition = definition;
        parameter.inTuning = inTuning;
        // A parameter counts as user DSP through its surroundings or through a mark on its own
        // definition. The tuning mark comes from objects alone.
        parameter.userDsp = userDsp || markedTrue(definition->getMetaMap(), "veyra.preset.userdsp");
        // The address stays valid while more parameters are added, because elements of a std::map
        // keep their place. visitEnumText depends on that.
        current = &parameter;
        AnyValue value;
        // The value is kept as text, and the law of the parameter decides whether that text is
        // acceptable. A parameter without a law refuses too. So "hot" for a percentage is
        // reported, while the same word for a string parameter would pass. The refused value
        // remains in designValue.
        if (instance && instance->getSettings().getParameterSetting(name, value)) {
            parameter.designValue = value.toString();
            ControlLawBase* law = definition->getControlLaw();
            if (!law || !law->acceptsText(*parameter.designValue))
                model.problems.push_back(pathOf(name) + ": design value '" + *parameter.designValue + "' refused");
        }
    }
    void visitEnumText(const std::string& text) override
    {
        // The text goes to the parameter begun last in this object. Sub-objects have walkers of
        // their own, each with its own current, so their parameters do not come between. A text
        // met before the first parameter is dropped.
        if (current)
            current->enumTexts.push_back(text);
    }
    void visitAttribute(bool begin, std::uint16_t id, const std::string& fullName,
                        AttributeDefinitionBase* definition) override
    {
        if (!begin)
            return;
        target.attributes.insert(id);
        claimName(fullName);
        double value = 0;
        // The default is held by the typed definition, so the value type has to be found by trying
        // the two integer types. For another type the problem is noted and the value starts at 0,
        // unless the design gives one.
        if (auto* signedDefinition = dynamic_cast<AttributeDefinition<std::int32_t>*>(definition))
            value = signedDefinition->getDefault();
        else if (auto* unsignedDefinition = dynamic_cast<AttributeDefinition<std::uint32_t>*>(definition))
            value = unsignedDefinition->getDefault();
        else
            model.problems.push_back(where() + ": attribute " + fullName + " is not an integer attribute");
        // The design's value goes before the default. Removing it from the map marks it as used;
        // checkDesignCovered reports the ones that stay.
        const auto design = designAttributes.find(fullName);
        if (design != designAttributes.end()) {
            value = toNumber(design->second);
            designAttributes.erase(design);
        }
        // The same value is stored twice: in the model for the tests and below as a variable for
        // the conditions. It must be the value after the design's setting, or the walk would
        // expand the default form of the object and not the one the design asks for.
        model.objects[path].attributes[fullName] = value;
        // Attributes are variables of the object being built, so later conditions read them.
        target.variables[fullName] = AnyValue(value);
    }
    void visitObject(bool begin, const std::string& instanceName, const std::string&, ModelObjectDefinition* definition,
                     ExpandOffsets, MemberInfo&) override
    {
        if (!begin)
            return;
        claimName(instanceName);
        model.objects[path].children.push_back(instanceName);
        // Looks for the design's record of this sub-object by its name within the parent; the
        // first match is taken. No match is normal and leaves the pointer null.
        const ConfigObjectInstance* childInstance = nullptr;
        if (instance) {
            for (const ConfigObjectInstance& candidate : instance->getChildren())
                if (candidate.getInstanceName() == instanceName) {
                    childInstance = &candidate;
                    break;
                }
        }
        // The name is marked as covered even if the class is wrong, so a mismatch gives one
        // message and not a second one about an instance without an object.
        if (childInstance) {
            coveredChildren.insert(instanceName);
            // The design must name the class the structure creates, or the object is replaced.
            if (childInstance->getClassName() != definition->getClassName())
                model.problems.push_back(pathOf(instanceName) + ": design class " + childInstance->getClassName() +
                                         " is not " + definition->getClassName());
        }
        // The child gets the marks as merged by walk, not those the parent started with. It writes
        // into the same model under the longer path.
        auto child = std::make_unique<WalkingStructure>(getContext(), model, pathOf(instanceName), childInstance,
                                                        inTuning, userDsp);
        // Walks the class named by the structure, not by the design. A design that names audio2ch
        // for the "Audio" of a subwoofer is reported, and the model still shows the audio1ch
        // object the structure creates.
        child->walk(definition->getClassName());
        // The walker is kept after its work is done, because the parameters recorded from it point
        // to definitions it owns.
        model.structures.push_back(std::move(child));
    }

    // What the client's skip mask leaves out, and what the walk does not need.
    void visitDeviceAbstraction(bool, std::uint32_t, const std::string&, DeviceAbstractionDefinition*) override {}
    void visitDAParameterValue(std::uint32_t, DAParameterIndex, DAParameterValueDefinition*) override {}
    void visitBinding(std::uint16_t, std::uint32_t, DAParameterIndex, BindingDefinition*) override {}
    void visitInput(bool, const std::string&, InputDefinition*) override {}
    void visitOutput(bool, const std::string&, OutputDefinition*) override {}
    void visitLayout(bool, LayoutDefinition*) override {}
    void visitFromInput(const std::string&, FromInputDefinition*) override {}
    void visitToOutput(const std::string&, ToOutputDefinition*) override {}
    void visitLayoutDA(const std::string&, LayoutDADefinition*, DAParameterIndex) override {}
    void visitToDA(const std::string&, ToDADefinition*, DAParameterIndex) override {}
    void visitFromDA(const std::string&, FromDADefinition*, DAParameterIndex) override {}
    // These texts belong to attribute values and not to the choices of a parameter, so they are
    // ignored here, unlike those visitEnumText receives.
    void visitValueText(const std::string&, AttributeValueDefinition*) override {}
    void visitValueNumber(double, AttributeValueDefinition*) override {}
    void visitProperty(const std::string&, const AnyValue&) override {}

    // The pair handles the plain member record. walk uses the reading half to fill this walker
    // from the registered structure.
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }

private:
    static bool markedTrue(const ValueMap& meta, const std::string& key)
    {
        // The mark must be the string "true" exactly. A missing key, another spelling such as
        // "True", or a value of another type counts as not marked.
        const auto found = meta.find(key);
        return found != meta.end() && found->second.getValueType() == ValueType::String &&
               found->second.toString() == "true";
    }
    // The main object's path is "", so its members come out as "/version" and a deeper one as
    // "/Audio/User". For messages, where() below shows the main object as "/" instead of an empty
    // text.
    std::string pathOf(const std::string& name) const { return path + "/" + name; }
    std::string where() const { return path.empty() ? "/" : path; }
    void claimName(const std::string& name)
    {
        // Parameters, attributes and sub-objects share one set of names, so an attribute and a
        // parameter of the same name in one object are reported as well. The insertion fails on
        // the second use, and that is when the problem is noted.
        if (!names.insert(name).second)
            model.problems.push_back(where() + ": two members named " + name);
    }
    // Every value and child the design gives this instance must land on something.
    void checkDesignCovered()
    {
        // Without a design record there is nothing that could be left over.
        if (!instance)
            return;
        // visitAttribute has erased the values it used, so the remaining names are those the class
        // does not have, like "Colour" on the presets object of the wrong design.
        for (const auto& [name, value] : designAttributes)
            model.problems.push_back(where() + ": design attribute " + name + " has no attribute");
        // Relies on the model already holding the object's parameters. A name counts as found if
        // the parameter exists, even if its value was refused; that has its own message.
        for (const auto& [name, settings] : instance->getSettings().getParameterSettings())
            if (!model.has(pathOf(name)))
                model.problems.push_back(where() + ": design value for missing parameter " + name);
        // An instance that matches no sub-object is reported by name, and its own contents are not
        // looked at, since no walker was made for it.
        for (const ConfigObjectInstance& child : instance->getChildren())
            if (!coveredChildren.count(child.getInstanceName()))
                model.problems.push_back(where() + ": design instance " + child.getInstanceName() +
                                         " matches no object");
    }

    // Shared by the walkers of one walk: the main object's walker and those below it add to the
    // same model.
    WalkedModel& model;
    WalkTarget target;
    std::string path;
    const ConfigObjectInstance* instance;
    bool inTuning;
    bool userDsp;
    // The design's attribute values not yet taken by an attribute.
    std::map<std::string, AnyValue> designAttributes;
    // Names already used by members of this one object; the same name in another object is no
    // conflict.
    std::set<std::string> names;
    std::set<std::string> coveredChildren;
    WalkedParameter* current = nullptr;
};

class ResourceFilesTest : public ParserTest::ParserTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the parser below is made from its context.
        ParserTest::ParserTest::SetUp();
        classes = std::make_unique<CPOParser>(context.get());
    }

    void parseClassFiles()
    {
        // Left to the tests and not done in SetUp, as one test checks that the reading itself does
        // not throw. It has to run before walk or walkFile, because walking looks classes up in
        // the registry these files fill.
        for (const std::string& file : classFiles)
            classes->parseFile(definitionFiles + "/" + file);
    }

    // The model of a design, walked from its first device record.
    WalkedModel walk(const Model& model) { return walkFile(designFile(model), model.mainClass); }

    WalkedModel walkFile(const std::string& file, const std::string& mainClass)
    {
        DesignDevices devices;
        CDesignParser(*classes).parseFile(file, devices);
        WalkedModel walked;
        // With no record or several there is no single main object to walk, so the model comes
        // back with this problem and without objects. Looking up a path in it then throws.
        if (devices.size() != 1) {
            walked.problems.push_back("the design holds " + std::to_string(devices.size()) + " devices");
            return walked;
        }
        const ConfigObjectInstance& root = devices.front().instance;
        // A wrong class or name is noted but does not stop the walk, which goes on with the class
        // the design names.
        if (root.getClassName() != mainClass)
            walked.problems.push_back("the design's device is of class " + root.getClassName());
        if (devices.front().name != "Node")
            walked.problems.push_back("the design's device is named " + devices.front().name);
        // The root starts with the empty path and without marks. Below it, walkers make the
        // further ones themselves.
        auto main = std::make_unique<WalkingStructure>(context.get(), walked, "", &root, false, false);
        main->walk(root.getClassName());
        // Sub-objects add themselves during the walk, so the main object's structure comes last in
        // the list. The list holds pointers, so the definitions stay where they are when the model
        // is handed to the caller.
        walked.structures.push_back(std::move(main));
        return walked;
    }

    ObjectClassRegistry& registry() { return *context->getClassRegistry(); }

    std::unique_ptr<CPOParser> classes;
};

// The names of the regular files of a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted to be compared with a
    // written list. Subfolders are passed over, and their files are not listed.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ResourceFilesTest, TheFoldersHoldExactlyTheResourceSet)
{
    // The lists are compared as a whole: an extra file fails the test just as a missing one does.
    // The expected names are written in sorted order because filesIn returns them so.
    EXPECT_EQ(filesIn(definitionFiles + "/QuentaInterfaceDefinitionFiles"),
              (std::vector<std::string>{"QuentaConfiguration.xml", "QuentaPresets.xml"}));
    EXPECT_EQ(filesIn(definitionFiles + "/OdalinDefinitionFiles"),
              (std::vector<std::string>{"OdalinAudio.xml", "OdalinDelay.xml", "OdalinGain.xml", "OdalinGroupEQ.xml",
                                        "OdalinLoudspeaker.xml", "OdalinSpeaker.xml", "OdalinSystem.xml"}));
    std::vector<std::string> designs;
    for (const Model& model : models)
        designs.push_back(std::string("OdalinDesign_") + model.code + ".xml");
    // The names are put together in the order of the models table, which is not alphabetical, so
    // they need sorting too.
    std::sort(designs.begin(), designs.end());
    EXPECT_EQ(filesIn(definitionFiles + "/OdalinDesignFiles"), designs);
    // Each model code occurs in exactly one design file name, so a lookup by code is unambiguous.
    for (const Model& model : models) {
        // Counts the names that contain the code anywhere, not just at the place where it belongs.
        // A new code that happened to be part of another file's name would give 2 and fail.
        const auto matches = std::count_if(designs.begin(), designs.end(), [&](const std::string& name) {
            return name.find(model.code) != std::string::npos;
        });
        EXPECT_EQ(matches, 1) << model.code;
    }
}

TEST_F(ResourceFilesTest, EveryClassFileParsesAndRegistersItsClasses)
{
    // Fatal on purpose: if a file does not parse, the missing classes below would be mere
    // consequences.
    ASSERT_NO_THROW(parseClassFiles());
    const char* expected[] = {
        "tavrin.common.configuration",
        "tavrin.common.deviceinfo",
        "tavrin.common.network",
        "tavrin.common.netinterfaces",
        "tavrin.common.netinterface",
        "tavrin.common.ipv4settings",
        "tavrin.common.PresetPO",
        "tavrin.common.PresetGroup",
        "tavrin.common.PresetScene",
        "tavrin.groupeq.eq",
        "tavrin.groupeq.userband",
        "tavrin.groupeq.speakerband",
        "tavrin.groupeq.hpf",
        "tavrin.groupeq.lpf",
        "tavrin.odalin.delay",
        "tavrin.odalin.delaygroup",
        "tavrin.odalin.volumemute",
        "tavrin.odalin.gaingroup",
        "tavrin.odalin.calibration",
        "tavrin.odalin.channelmute",
        "tavrin.odalin.channel",
        "tavrin.odalin.signalgenerator",
        "tavrin.odalin.user2ch",
        "tavrin.odalin.user1ch",
        "tavrin.odalin.speakertuning",
        "tavrin.odalin.audio2ch",
        "tavrin.odalin.audio1ch",
        "tavrin.odalin.loadresult",
        "tavrin.odalin.loadmonitor2ch",
        "tavrin.odalin.loadmonitor1ch",
        "tavrin.odalin.speakertests2ch",
        "tavrin.odalin.speakertests1ch",
        "tavrin.odalin.speaker.arraypole",
        "tavrin.odalin.speaker.array",
        "tavrin.odalin.speaker.monitor",
        "tavrin.odalin.speaker.fullrange",
        "tavrin.odalin.speaker.sub",
        "tavrin.odalin.sleepmode",
        "tavrin.odalin.amplifier",
        "tavrin.odalin.faults",
        "tavrin.odalin.lcdpanel",
        "tavrin.odalin.groupinglist",
        "tavrin.odalin.groupinggroups",
        "tavrin.odalin.grouping",
        "tavrin.odalin.meters2ch",
        "tavrin.odalin.meters1ch",
        "tavrin.odalin.linearray.pole",
        "tavrin.odalin.linearray",
        "tavrin.odalin.pointsource.mode",
        "tavrin.odalin.pointsource",
        "tavrin.odalin.subwoofer",
    };
    // Guards the list itself, so that dropping or adding a name is a deliberate change in two
    // places.
    EXPECT_EQ(std::size(expected), 51u);
    for (const char* className : expected)
        EXPECT_TRUE(registry().hasStructure(className)) << className;
    // No class of the built-in names is redefined.
    EXPECT_TRUE(registry().getStructure("QuentaRoot")->getChildren().empty());
}

TEST_F(ResourceFilesTest, ThePresetsClassHasItsMembersInOrder)
{
    parseClassFiles();
    const auto presets = registry().getStructure("tavrin.common.PresetPO");
    // Has to be fatal, as the members are then taken by index. The two counts stand before the
    // sub-objects; in a walk, attributes become variables as they are met, so the order decides
    // what a condition can read.
    ASSERT_EQ(presets->getChildren().size(), 6u);
    auto& special = child<AttributeDefinition<std::uint32_t>>(*presets, 0);
    EXPECT_EQ(special.getName(), "SpecialPresets");
    // The designs set this count to its maximum, 15. The local count has room: they set 8 of at
    // most 100.
    EXPECT_EQ(special.getMaximum(), 15u);
    auto& local = child<AttributeDefinition<std::uint32_t>>(*presets, 1);
    EXPECT_EQ(local.getName(), "LocalPresets");
    EXPECT_EQ(local.getMaximum(), 100u);
    EXPECT_EQ(child<ModelObjectDefinition>(*presets, 2).getName(), "Scene");
    EXPECT_EQ(child<ModelObjectDefinition>(*presets, 2).getClassName(), "tavrin.common.PresetScene");
    EXPECT_EQ(child<ModelObjectDefinition>(*presets, 3).getName(), "Local");
    EXPECT_EQ(child<ModelObjectDefinition>(*presets, 4).getName(), "Speaker");
    auto& version = child<ParameterDefinitionBase>(*presets, 5);
    EXPECT_EQ(version.getName(), "Version");
    EXPECT_EQ(version.getClassName(), "tavrin.common.string");
    EXPECT_EQ(version.getFlags() & ReadOnly, ReadOnly);
}

TEST_F(ResourceFilesTest, TheWalkReportsWhatADesignGetsWrong)
{
    parseClassFiles();
    // The design holds five mistakes: a parameter and an instance the main class lacks, a wrong
    // class for "Audio", an attribute the presets object lacks, and a text for a percentage. The
    // free text for "Version" is there as a counterpart that must be accepted, because that
    // parameter holds a string.
    const std::string file = writeFile("wrong.xml", R"(<Design Version="1">
  <QuentaDevice Name="Node" ClassName="tavrin.odalin.subwoofer">
    <ParameterValue Name="volume">3</ParameterValue>
    <ObjectInstance Name="Audio" ClassName="tavrin.odalin.audio2ch"/>
    <ObjectInstance Name="Extra" ClassName="tavrin.odalin.faults"/>
    <ObjectInstance Name="Presets" ClassName="tavrin.common.PresetPO">
      <AttributeValue Name="Colour">1</AttributeValue>
      <ParameterValue Name="Version">not a number is fine for a text</ParameterValue>
    </ObjectInstance>
    <ObjectInstance Name="Fault" ClassName="tavrin.odalin.faults">
      <ParameterValue Name="Thermal Warning Level">hot</ParameterValue>
    </ObjectInstance>
  </QuentaDevice>
</Design>)");
    const WalkedModel walked = walkFile(file, "tavrin.odalin.subwoofer");
    // The whole list is compared, so a false report fails the test too. The order is left open:
    // problems of a sub-object are added during its own walk, leftovers of the main object after
    // it.
    EXPECT_THAT(walked.problems,
                ::testing::UnorderedElementsAre(
                    "/Audio: design class tavrin.odalin.audio2ch is not tavrin.odalin.audio1ch",
                    "/Presets: design attribute Colour has no attribute",
                    "/Fault/Thermal Warning Level: design value 'hot' refused",
                    "/: design value for missing parameter volume", "/: design instance Extra matches no object"));
}

// The paths every loudspeaker model holds, with the law and the flags that must (and must not) be set.
struct PathRule {
    std::string path;
    std::string law;
    // Flag bits that must all be set; 0 asks for none.
    std::uint32_t set;
    // Flag bits that must all be off. A flag named in neither field is not checked, so a rule
    // states what matters for its path and not the full set of flags.
    std::uint32_t clear;
};

std::vector<PathRule> commonPaths()
{
    const std::string s = "tavrin.common.";
    // The rows cover members that occur once; numbered groups, bands and filters are added by the
    // loops further down. Where one quantity has several forms, the rows differ on purpose:
    // "Actual Ambient TempC" must be in the preset and be synchronized, while its Fahrenheit form
    // must be neither.
    std::vector<PathRule> rules = {
        {"/version", s + "string", ReadOnly, 0},
        {"/configuration/device/name", s + "string", 0, InPreset | ReadOnly},
        {"/configuration/device/classname", s + "string", ReadOnly, 0},
        {"/configuration/device/manufacturer", s + "string", ReadOnly, 0},
        {"/configuration/device/family", s + "string", ReadOnly, 0},
        {"/configuration/device/model", s + "string", ReadOnly, 0},
        {"/configuration/device/label", s + "string", 0, InPreset | ReadOnly},
        {"/configuration/device/location", s + "string", 0, InPreset | ReadOnly},
        {"/configuration/device/container", s + "string", 0, InPreset | ReadOnly},
        {"/configuration/device/guid", s + "string", NotSynchronized, InPreset},
        {"/configuration/device/version", s + "string", ReadOnly, 0},
        {"/configuration/device/serialnumber", s + "string", IsProvisioning | ReadOnly, 0},
        {"/configuration/device/fingerprint", s + "string", NotSynchronized, InPreset},
        {"/configuration/device/appconnectionstatustimer", s + "number", NotSynchronized, InPreset | InCurrent},
        {"/configuration/device/devicestate", s + "string", ReadOnly, 0},
        {"/configuration/network/interface/1/name", s + "string", ReadOnly, 0},
        {"/configuration/network/interface/1/mac", s + "mac", NotSynchronized, InPreset},
        {"/configuration/network/interface/1/ipv4/ipaddress", s + "ipv4", NotSynchronized, InPreset},
        {"/configuration/network/interface/1/ipv4/subnetmask", s + "ipv4", NotSynchronized, InPreset},
        {"/configuration/network/interface/1/ipv4/gateway", s + "ipv4", NotSynchronized, InPreset},
        {"/configuration/network/interface/1/ipv4/dhcp", s + "enum", NotSynchronized, InPreset},
        {"/Presets/Version", s + "string", ReadOnly, 0},
        {"/Presets/Local/Last recalled", s + "string", ReadOnly, 0},
        {"/Presets/Local/Last recalled changed", s + "boolean", ReadOnly, 0},
        {"/Presets/Speaker/Last recalled", s + "string", ReadOnly, 0},
        {"/Presets/Speaker/Last recalled changed", s + "boolean", ReadOnly, 0},
        {"/Audio/User/Gain/Actual Total Level", s + "lineargain", NotSynchronized, 0},
        {"/Audio/User/Gain/Desired Total Level", s + "lineargain", ReadOnly | NotSynchronized, 0},
        {"/Audio/User/Gain/Total Error Flag", s + "enable", ReadOnly | NotSynchronized, 0},
        {"/Audio/User/Gain/Groups Enabled", s + "enable", 0, ReadOnly},
        {"/Audio/User/Gain/Polarity", s + "polarity", InPreset, ReadOnly},
        {"/Audio/User/Gain/Mute", s + "mute", 0, InPreset | InCurrent | ReadOnly},
        {"/Audio/User/Delay/Enable", s + "enable", 0, ReadOnly},
        {"/Audio/User/Delay/Active", s + "switch", ReadOnly, InPreset | InCurrent | InFaults},
        {"/Audio/User/Delay/Total Actual ms", s + "delay.ms", NotSynchronized, ReadOnly},
        {"/Audio/User/Delay/Total Desired ms", s + "delay.ms", ReadOnly | NotSynchronized, 0},
        {"/Audio/User/Delay/Total Actual Feet", s + "delay.feet", NotSynchronized, 0},
        {"/Audio/User/Delay/Total Actual Meter", s + "delay.meter", NotSynchronized, 0},
        {"/Audio/User/Delay/Total Desired Feet", s + "delay.feet", ReadOnly | NotSynchronized, 0},
        {"/Audio/User/Delay/Total Desired Meter", s + "delay.meter", ReadOnly | NotSynchronized, 0},
        {"/Audio/User/Delay/Total Error Flag", s + "enable", ReadOnly | NotSynchronized, 0},
        {"/Audio/User/Delay/Groups Enabled", s + "enable", 0, ReadOnly},
        {"/Audio/User/Delay/Actual Ambient TempC", s + "delay.tempC", InPreset, InCurrent | ReadOnly | NotSynchronized},
        {"/Audio/User/Delay/Actual Ambient TempF", s + "delay.tempF", NotSynchronized, InPreset | InCurrent},
        {"/Audio/User/Delay/Desired Ambient TempC", s + "delay.tempC", ReadOnly, 0},
        {"/Audio/User/Delay/Desired Ambient TempF", s + "delay.tempF", ReadOnly, 0},
        {"/Audio/User/Delay/Temperature Error Flag", s + "enable", 0, 0},
        {"/Audio/User/PEQ/Master Enable", s + "enable", 0, ReadOnly},
        {"/Audio/User/PEQ/Active", s + "switch", 0, ReadOnly},
        {"/Audio/User/Ch-1/Mute/Mute", s + "mute", InPreset, ReadOnly},
        {"/Audio/User/ASC/Enable", s + "enable", 0, ReadOnly},
        {"/Audio/User/ASC/Active", s + "switch", 0, ReadOnly},
        {"/Audio/User/ASC/Level", s + "lineargain", 0, ReadOnly},
        {"/Audio/User/TDC/Enable", s + "enable", 0, ReadOnly},
        {"/Audio/User/TDC/Active", s + "switch", 0, ReadOnly},
        {"/Audio/User/TDC/Level", s + "lineargain", 0, ReadOnly},
        {"/Audio/User/Signal Generator/Signal Type", s + "enum", 0, InPreset},
        {"/Audio/User/Signal Generator/Frequency", s + "linearfrequency", 0, InPreset},
        {"/Audio/User/Signal Generator/Level", s + "dbfs", 0, InPreset},
        {"/Audio/Speaker/Output Trim", s + "lineargain", InPreset, ReadOnly},
        {"/Audio/Speaker/Delay/ms", s + "delay.ms", InPreset, ReadOnly},
        {"/Amplifier/Thermal Percent", s + "percent", Sensor | ReadOnly, 0},
        {"/Amplifier/Mains Voltage", s + "volts", Sensor | ReadOnly, 0},
        {"/Amplifier/Health", s + "enum", Sensor | ReadOnly, 0},
        {"/Amplifier/Sleep", s + "switch", 0, InPreset},
        {"/Amplifier/Sleep Mode/Enable", s + "enable", 0, InPreset},
        {"/Amplifier/Sleep Mode/Threshold", s + "dbfs", 0, InPreset},
        {"/Amplifier/Sleep Mode/Time", s + "minutes", 0, InPreset},
        {"/Amplifier/Sleep Mode/Status", s + "enum", Sensor | ReadOnly, InPreset},
        {"/Fault/Power", s + "enum", Sensor | ReadOnly, 0},
        {"/Fault/Dsp", s + "enum", Sensor | ReadOnly, 0},
        {"/Fault/Thermal Warning Level", s + "percent", InFaults, InPreset | InCurrent},
        {"/LCD Panel/Auto Dim Enable", s + "enable", InCurrent, InPreset},
        {"/LCD Panel/Auto Dim Timeout", s + "seconds", InCurrent, InPreset},
        {"/LCD Panel/Brightness Level", s + "percent", InCurrent, InPreset},
        {"/LCD Panel/Front Panel Lockout", s + "switch", InCurrent, InPreset},
        {"/Speaker/Tests/Real-Time Load Monitoring/Ch-1/Result", s + "enum", Sensor | ReadOnly, 0},
        {"/Meters/Input Level", s + "dbfs", Sensor | ReadOnly, 0},
        {"/Meters/Output Level Ch-1", s + "dbfs", Sensor | ReadOnly, 0},
        {"/Meters/Limiter Ch-1", s + "db", Sensor | ReadOnly, 0},
    };
    for (int n = 1; n <= 4; ++n)
        rules.push_back({"/Grouping/Groups/" + std::to_string(n) + "/Parameters", s + "string", 0, InPreset});
    // Gives twelve rules per group number: four for the gain group, the same four for the delay
    // group, one level and three delay forms. For 50 groups that makes 600.
    for (int n = 1; n <= 50; ++n) {
        for (const char* base : {"/Audio/User/Gain/Group ", "/Audio/User/Delay/Group "}) {
            const std::string group = base + std::to_string(n);
            rules.push_back({group + "/ID", s + "string", 0, ReadOnly});
            rules.push_back({group + "/Name", s + "string", 0, ReadOnly});
            rules.push_back({group + "/Enable", s + "enable", 0, ReadOnly});
            rules.push_back({group + "/Active", s + "enable", 0, ReadOnly});
        }
        const std::string gain = "/Audio/User/Gain/Group " + std::to_string(n);
        rules.push_back({gain + "/Actual Level", s + "lineargain", 0, ReadOnly});
        const std::string delay = "/Audio/User/Delay/Group " + std::to_string(n);
        rules.push_back({delay + "/Actual ms", s + "delay.ms", 0, ReadOnly});
        // Feet and meter must stay out of presets and the current state and be marked as not
        // synchronized, unlike what is asked of the milliseconds, which must just be writable.
        rules.push_back({delay + "/Actual Feet", s + "delay.feet", NotSynchronized, InPreset | InCurrent});
        rules.push_back({delay + "/Actual Meter", s + "delay.meter", NotSynchronized, InPreset | InCurrent});
    }
    // Twelve rules for each of the 24 user bands, 288 in total. "Octave" is held to the same flags
    // as the feet and meter forms of a delay, and "Filter_Status" is the one that must be
    // read-only.
    for (int n = 1; n <= 24; ++n) {
        const std::string band = "/Audio/User/PEQ/Band " + std::to_string(n);
        rules.push_back({band + "/Frequency", s + "frequency", 0, ReadOnly});
        rules.push_back({band + "/Gain", s + "lineargain", 0, ReadOnly});
        rules.push_back({band + "/Q", s + "q", 0, ReadOnly});
        rules.push_back({band + "/Octave", s + "octave", NotSynchronized, InPreset | InCurrent});
        rules.push_back({band + "/Type", s + "enum", 0, ReadOnly});
        rules.push_back({band + "/Slope", s + "filterslope", 0, ReadOnly});
        rules.push_back({band + "/Enable", s + "enable", 0, ReadOnly});
        rules.push_back({band + "/Group Enable", s + "enable", 0, ReadOnly});
        rules.push_back({band + "/Active", s + "switch", 0, ReadOnly});
        rules.push_back({band + "/Group ID", s + "string", 0, ReadOnly});
        rules.push_back({band + "/Group Name", s + "string", 0, ReadOnly});
        rules.push_back({band + "/Filter_Status", s + "enable", ReadOnly, 0});
    }
    // The two filters have seven rules each. Gain, Q, type and slope are not asked for here, as
    // they are for the bands.
    for (const char* filter : {"/Audio/User/PEQ/HPF", "/Audio/User/PEQ/LPF"}) {
        const std::string f = filter;
        rules.push_back({f + "/Frequency", s + "frequency", 0, ReadOnly});
        for (const char* name : {"/Enable", "/Group Enable"})
            rules.push_back({f + name, s + "enable", 0, ReadOnly});
        rules.push_back({f + "/Active", s + "switch", 0, ReadOnly});
        rules.push_back({f + "/Group ID", s + "string", 0, ReadOnly});
        rules.push_back({f + "/Group Name", s + "string", 0, ReadOnly});
        rules.push_back({f + "/Filter_Status", s + "enable", ReadOnly, 0});
    }
    for (int n = 1; n <= 12; ++n) {
        const std::string band = "/Audio/Speaker/PEQ/Band " + std::to_string(n);
        // Speaker bands are asked for the seven filter values only, without the group members of
        // the user bands. Name and law are paired because they differ in some cases: "Type" uses
        // the enum law and "Slope" the filterslope law.
        for (const auto& [name, law] : std::vector<std::pair<std::string, std::string>>{{"/Frequency", "frequency"},
                                                                                        {"/Gain", "lineargain"},
                                                                                        {"/Q", "q"},
                                                                                        {"/Octave", "octave"},
                                                                                        {"/Type", "enum"},
                                                                                        {"/Slope", "filterslope"},
                                                                                        {"/Enable", "enable"}})
            rules.push_back({band + name, s + law, 0, ReadOnly});
    }
    return rules;
}

std::vector<PathRule> modelPaths(const Model& model)
{
    const std::string s = "tavrin.common.";
    std::vector<PathRule> rules;
    // Four paths exist for the second channel. They are the whole difference in channel count
    // between the models, as far as these rules go.
    if (model.channels == 2) {
        rules.push_back({"/Audio/User/Ch-2/Mute/Mute", s + "mute", 0, ReadOnly});
        rules.push_back({"/Speaker/Tests/Real-Time Load Monitoring/Ch-2/Result", s + "enum", Sensor | ReadOnly, 0});
        rules.push_back({"/Meters/Output Level Ch-2", s + "dbfs", Sensor | ReadOnly, 0});
        rules.push_back({"/Meters/Limiter Ch-2", s + "db", Sensor | ReadOnly, 0});
    }
    if (!model.modes.empty())
        rules.push_back({"/Speaker/Mode", s + "enum", 0, ReadOnly});
    // A subwoofer is asked for two settings of its own, the other models for one. With
    // "/Speaker/Mode" counted, a T4 gets 4 + 1 + 1 = 6 extra rules, P9 gets 5 and a subwoofer 2.
    if (model.subwoofer) {
        rules.push_back({"/Speaker/Low Pass Frequency", s + "enum", 0, ReadOnly});
        rules.push_back({"/Speaker/Polar Pattern", s + "enum", 0, ReadOnly});
    } else {
        rules.push_back({"/Speaker/High Pass Enable", s + "enum", 0, ReadOnly});
    }
    return rules;
}

TEST_F(ResourceFilesTest, EveryModelHoldsItsPathsWithTheirLawsAndFlags)
{
    parseClassFiles();
    const std::vector<PathRule> common = commonPaths();
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        const WalkedModel walked = walk(model);
        // An empty list means that the design's values, attributes and instances all found their
        // place, which the path rules alone would not show.
        EXPECT_EQ(walked.problems, std::vector<std::string>{});
        std::vector<PathRule> rules = common;
        const std::vector<PathRule> own = modelPaths(model);
        rules.insert(rules.end(), own.begin(), own.end());
        for (const PathRule& rule : rules) {
            // A missing path is reported and skipped. Asking parameter() for it would throw and
            // end the test, hiding the remaining rules.
            if (!walked.has(rule.path)) {
                ADD_FAILURE() << "missing " << rule.path;
                continue;
            }
            const ParameterDefinitionBase& definition = *walked.parameter(rule.path).definition;
            EXPECT_EQ(definition.getClassName(), rule.law) << rule.path;
            // The masked flags are compared with the mask itself, not just with 0. For Sensor |
            // ReadOnly (0x22), a parameter with ReadOnly alone gives 0x20 and fails, though it
            // would pass a test for non-zero.
            EXPECT_EQ(definition.getFlags() & rule.set, rule.set) << rule.path;
            EXPECT_EQ(definition.getFlags() & rule.clear, 0u) << rule.path;
        }

        // Channels, bands and groups stop where they should; one-channel models have no Ch-2.
        for (const char* absent :
             {"/Audio/User/Gain/Group 51/ID", "/Audio/User/Delay/Group 51/ID", "/Audio/User/PEQ/Band 25/Gain",
              "/Audio/Speaker/PEQ/Band 13/Gain", "/Audio/Speaker/PEQ/HPF/Frequency", "/Audio/Speaker/PEQ/Master Enable",
              "/Audio/User/Delay/ms", "/Audio/Speaker/Delay/Total Actual ms"})
            EXPECT_FALSE(walked.has(absent)) << absent;
        // The absence has to be checked as well as the presence: the rules alone would be met by a
        // one-channel model that was given the second channel by mistake.
        if (model.channels == 1) {
            EXPECT_FALSE(walked.has("/Audio/User/Ch-2/Mute/Mute"));
            EXPECT_FALSE(walked.has("/Meters/Output Level Ch-2"));
        }
        if (model.modes.empty()) {
            EXPECT_FALSE(walked.has("/Speaker/Mode"));
        }
        // Old paths that project files map on load never exist in a model.
        for (const char* old : {"/Audio/User/Delay/Ambient TempC", "/Audio/User/Delay/Ambient TempF",
                                "/Audio/User/Delay/ms", "/Audio/User/Gain/Level"})
            EXPECT_FALSE(walked.has(old)) << old;
    }
}

TEST_F(ResourceFilesTest, DesignsGiveIdentityAndFormValues)
{
    parseClassFiles();
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        const WalkedModel walked = walk(model);
        EXPECT_EQ(walked.problems, std::vector<std::string>{});
        // designValue is what the design file gives, not a class default, so these checks fail if
        // a design leaves one of the identity values out.
        EXPECT_EQ(walked.parameter("/configuration/device/classname").designValue, model.className);
        EXPECT_EQ(walked.parameter("/configuration/device/model").designValue, model.deviceName);
        EXPECT_EQ(walked.parameter("/configuration/device/family").designValue, "Odalin");
        EXPECT_EQ(walked.parameter("/configuration/device/manufacturer").designValue, "Tavrin Professional");
        EXPECT_EQ(walked.parameter("/configuration/device/version").designValue, "2.4.1.0");
        EXPECT_EQ(walked.objects.at("").className, model.mainClass);
        EXPECT_EQ(walked.objects.at("/Presets").attributes.at("SpecialPresets"), 15);
        EXPECT_EQ(walked.objects.at("/Presets").attributes.at("LocalPresets"), 8);
        EXPECT_EQ(walked.objects.at("/Audio/User/PEQ").attributes.at("NumBands"), 24);
        // The two form attributes go with the paths checked in
        // EveryModelHoldsItsPathsWithTheirLawsAndFlags. Where the value is 1, the user side has
        // "Master Enable" and "Total Actual ms"; where it is 0, the speaker side has neither, and
        // its delay has a plain "ms" instead.
        EXPECT_EQ(walked.objects.at("/Audio/User/PEQ").attributes.at("UserPEQ"), 1);
        EXPECT_EQ(walked.objects.at("/Audio/User/Delay").attributes.at("UserDelay"), 1);
        EXPECT_EQ(walked.objects.at("/Audio/Speaker/PEQ").attributes.at("UserPEQ"), 0);
        EXPECT_EQ(walked.objects.at("/Audio/Speaker/Delay").attributes.at("UserDelay"), 0);
        // Group counts are declared at 50 and never set above it.
        EXPECT_EQ(walked.objects.at("/Audio/User/Gain").attributes.at("NumGroups"), 50);
        EXPECT_EQ(walked.objects.at("/Audio/User/Delay").attributes.at("NumGroups"), 50);

        // Exactly one configuration object, the child "configuration" of the main object.
        std::vector<std::string> configurations;
        // Searches by class and not by path, so a second configuration object somewhere else in
        // the tree is found too.
        for (const auto& [path, object] : walked.objects)
            if (object.className == "tavrin.common.configuration")
                configurations.push_back(path);
        EXPECT_EQ(configurations, std::vector<std::string>{"/configuration"});
        EXPECT_EQ(walked.objects.at("/Presets").className, "tavrin.common.PresetPO");
        EXPECT_EQ(walked.objects.at("/Presets/Local").className, "tavrin.common.PresetGroup");
        EXPECT_EQ(walked.objects.at("/Presets/Scene").className, "tavrin.common.PresetScene");
        ASSERT_TRUE(walked.objects.count("/Audio/Speaker"));
    }
}

TEST_F(ResourceFilesTest, MarksAndMetaValuesTheProgramReads)
{
    parseClassFiles();
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        const WalkedModel walked = walk(model);
        const ValueMap& root = walked.objects.at("").meta;
        // Fatal, because at() on the next line would throw without the entry.
        ASSERT_TRUE(root.count("veyra.root.muteobject"));
        const std::string muteObject = root.at("veyra.root.muteobject").toString();
        EXPECT_EQ(muteObject, "/Audio/User/Gain/Mute");
        // The meta value is itself a path, so it is looked up in the model: renaming the mute
        // parameter without changing the meta value would break this check.
        EXPECT_TRUE(walked.has(muteObject));
        EXPECT_EQ(root.at("veyra.root.mutevalue").toString(), "1");
        EXPECT_EQ(root.at("veyra.root.mutetime").toString(), "20");
        EXPECT_EQ(root.at("veyra.root.unmutetime").toString(), "20");
        // Compared as string values and not as texts, because markedTrue accepts the mark in that
        // type alone.
        EXPECT_EQ(walked.objects.at("/Audio/User").meta.at("veyra.preset.userdsp"), AnyValue(MString("true")));
        EXPECT_EQ(walked.objects.at("/Audio/Speaker").meta.at("veyra.speaker.tuning"), AnyValue(MString("true")));
        EXPECT_EQ(walked.parameter("/configuration/device/serialnumber")
                      .definition->getMeta("veyra.provisioning.alias", AnyValue()),
                  AnyValue(MString("serialnumber")));
        for (const char* enable : {"/Audio/User/PEQ/Band 1/Filter_Status", "/Audio/User/Gain/Groups Enabled"})
            EXPECT_EQ(walked.parameter(enable).definition->getMeta("Veyra.ScaleMarks", AnyValue()),
                      AnyValue(MString("Disabled, Enabled")))
                << enable;
        // The marks are listed from the value 0 upwards. The mute parameter defaults to false and
        // reads "UnMuted" in test_resourcebuild.cpp, which is the first of its two marks.
        EXPECT_EQ(walked.parameter("/Audio/User/Gain/Polarity").definition->getMeta("Veyra.ScaleMarks", AnyValue()),
                  AnyValue(MString("Not Inverted, Inverted")));
        EXPECT_EQ(walked.parameter("/Audio/User/Gain/Mute").definition->getMeta("Veyra.ScaleMarks", AnyValue()),
                  AnyValue(MString("UnMuted, Muted")));
    }
}

TEST_F(ResourceFilesTest, EveryPresetKindHasContent)
{
    parseClassFiles();
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        const WalkedModel walked = walk(model);
        std::map<std::string, int> kinds;
        for (const auto& [path, parameter] : walked.parameters) {
            const std::uint32_t flags = parameter.definition->getFlags();
            // Sensors and write-only parameters are in none of the kinds counted here.
            if (flags & (Sensor | WriteOnly))
                continue;
            const bool inPreset = flags & InPreset;
            const bool inCurrent = flags & InCurrent;
            const bool provisioning = flags & IsProvisioning;
            const bool locked = flags & (ReadOnly | Const);
            // Decided before the lock check, so a read-only tuning parameter can still count for
            // "Speaker". Tuning parameters add to that kind alone and are left out of the others.
            if (parameter.inTuning) {
                kinds["Speaker"] += inPreset && !provisioning;
                continue;
            }
            // The kinds may overlap: an unlocked user DSP parameter in the preset adds to "Local"
            // and "System". The other two exclude the preset. "/LCD Panel/Brightness Level", in
            // the current state but not in a preset, counts as "Globals"; "/Fault/Thermal Warning
            // Level", with neither flag, counts as "Faults".
            if (!locked) {
                kinds["Local"] += inPreset && !provisioning;
                kinds["System"] += inPreset && !provisioning && parameter.userDsp;
                kinds["Globals"] += inCurrent && !inPreset && !provisioning;
                kinds["Faults"] += (flags & InFaults) && !inCurrent && !inPreset && !provisioning;
            }
            // Outside the lock check, as the one provisioning parameter, the serial number, is
            // read-only and would be missed inside it.
            kinds["Provisioning"] += provisioning;
        }
        // A kind that was not counted reads as 0 from the map and fails. A new flag rule that
        // empties one of the kinds shows up here.
        for (const char* kind : {"Local", "System", "Globals", "Faults", "Speaker"})
            EXPECT_GT(kinds[kind], 0) << kind;
        // Exactly one is expected, the serial number that commonPaths requires to carry the flag.
        // The loop below tests for a path starting with "/Audio/User/", slash included, so a
        // sibling whose name merely begins with "User" does not count as part of it.
        EXPECT_EQ(kinds["Provisioning"], 1);
        // The user DSP is all of "/Audio/User" and nothing outside it.
        for (const auto& [path, parameter] : walked.parameters)
            EXPECT_EQ(parameter.userDsp, path.rfind("/Audio/User/", 0) == 0) << path;
    }
}

TEST_F(ResourceFilesTest, MetersAndSensorsThePollsNameAreSensors)
{
    parseClassFiles();
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        const WalkedModel walked = walk(model);
        std::vector<std::string> polled = {"/Meters/Input Level",
                                           "/Meters/Output Level Ch-1",
                                           "/Meters/Limiter Ch-1",
                                           "/Amplifier/Thermal Percent",
                                           "/Amplifier/Mains Voltage",
                                           "/Amplifier/Health",
                                           "/Fault/Power",
                                           "/Fault/Dsp",
                                           "/Speaker/Tests/Real-Time Load Monitoring/Ch-1/Result",
                                           "/Amplifier/Sleep Mode/Status"};
        // One-channel models have none of these three, so they are added by channel count and not
        // listed above.
        if (model.channels == 2)
            for (const char* path : {"/Meters/Output Level Ch-2", "/Meters/Limiter Ch-2",
                                     "/Speaker/Tests/Real-Time Load Monitoring/Ch-2/Result"})
                polled.push_back(path);
        for (const std::string& path : polled) {
            // The look-up on the next line would throw for a missing path; this names the path in
            // a proper failure first.
            ASSERT_TRUE(walked.has(path)) << path;
            EXPECT_TRUE(walked.parameter(path).definition->getFlags() & Sensor) << path;
        }
        // Sensors stay out of the network checksum, and nothing else outside it is writable by
        // accident: every sensor is read-only.
        for (const auto& [path, parameter] : walked.parameters)
            if (parameter.definition->getFlags() & Sensor) {
                // The reverse is not required: "/version" is read-only without being a sensor.
                EXPECT_TRUE(parameter.definition->getFlags() & ReadOnly) << path;
            }
    }
}

// T has to be the value type of the parameter's definition: float, std::int32_t or bool in the
// calls below. With another type the cast gives null and the check ends this function, but not the
// test, so the remaining ranges are still compared. A path that does not exist throws instead.
template <class T>
void expectRange(const WalkedModel& walked, const std::string& path, T minimum, T maximum, T defaultValue)
{
    const auto* typed = dynamic_cast<const ParameterDefinition<T>*>(walked.parameter(path).definition);
    ASSERT_NE(typed, nullptr) << path << " is of another value type";
    EXPECT_EQ(typed->getMin(), minimum) << path;
    EXPECT_EQ(typed->getMax(), maximum) << path;
    EXPECT_EQ(typed->getDefault(), defaultValue) << path;
}

TEST_F(ResourceFilesTest, RangesAndDefaultsAreRealistic)
{
    parseClassFiles();
    // One model stands for the ranges. It is a two-channel one, which "/Meters/Limiter Ch-2" in
    // the table needs.
    const WalkedModel walked = walk(models.front());
    struct Range {
        const char* path;
        float minimum, maximum, defaultValue;
    };
    // Ranges of paired forms belong together. 22 degrees C is 22 * 9 / 5 + 32 = 71.6 F, and 70 C
    // is 158 F. Q and octave run against each other: the bandwidth is 2 / ln 2 * asinh(1 / (2 *
    // Q)), so the default Q of 4 gives 0.359741, the smallest Q of 0.1 gives the largest octave
    // value, 6.672, and Q 32 gives 0.045.
    const Range ranges[] = {
        {"/Audio/User/Gain/Group 50/Actual Level", -120, 120, 0},
        {"/Audio/User/Gain/Actual Total Level", -100, 20, 0},
        {"/Audio/User/Delay/Group 1/Actual ms", 0, 2000, 0},
        {"/Audio/User/Delay/Total Actual ms", 0, 2000, 0},
        {"/Audio/User/Delay/Actual Ambient TempC", -40, 70, 22},
        {"/Audio/User/Delay/Actual Ambient TempF", -40, 158, 71.6f},
        {"/Audio/User/PEQ/Band 24/Frequency", 20, 20000, 1000},
        {"/Audio/User/PEQ/Band 1/Gain", -24, 24, 0},
        {"/Audio/User/PEQ/Band 1/Q", 0.1f, 32, 4},
        {"/Audio/User/PEQ/Band 1/Octave", 0.045f, 6.672f, 0.359741f},
        {"/Audio/User/PEQ/HPF/Frequency", 20, 20000, 20},
        {"/Audio/User/PEQ/LPF/Frequency", 20, 20000, 20000},
        {"/Audio/User/ASC/Level", -12, 12, 0},
        {"/Audio/User/Signal Generator/Frequency", 20, 20000, 1000},
        {"/Audio/User/Signal Generator/Level", -60, 0, -20},
        {"/Audio/Speaker/Output Trim", -12, 0, 0},
        {"/Audio/Speaker/Delay/ms", 0, 100, 0},
        {"/Amplifier/Thermal Percent", 0, 100, 0},
        {"/Amplifier/Mains Voltage", 0, 300, 0},
        {"/Amplifier/Sleep Mode/Threshold", -90, -30, -60},
        {"/Fault/Thermal Warning Level", 50, 100, 85},
        {"/Meters/Input Level", -120, 0, -120},
        {"/Meters/Limiter Ch-2", 0, 30, 0},
    };
    for (const Range& range : ranges)
        expectRange<float>(walked, range.path, range.minimum, range.maximum, range.defaultValue);
    // The remaining types need calls of their own, because the table above holds floats and
    // expectRange fails on a definition of another type.
    expectRange<std::int32_t>(walked, "/Audio/User/PEQ/Band 1/Slope", 1, 12, 1);
    expectRange<std::int32_t>(walked, "/configuration/device/appconnectionstatustimer", 0, 3600, 0);
    expectRange<bool>(walked, "/Audio/User/PEQ/Band 1/Group Enable", false, true, true);
    expectRange<bool>(walked, "/Audio/User/Gain/Mute", false, true, false);
    expectRange<bool>(walked, "/Presets/Local/Last recalled changed", false, true, false);
    // The default is compared directly, since a text has no range for expectRange to check.
    // Casting a reference throws if the definition holds another type.
    EXPECT_EQ(dynamic_cast<const ParameterDefinition<MString>&>(
                  *walked.parameter("/configuration/device/devicestate").definition)
                  .getDefault(),
              "Running");
    EXPECT_EQ(walked.parameter("/Audio/User/PEQ/Band 1/Q").definition->getStringFormat().precision, 3u);
}

TEST_F(ResourceFilesTest, EnumerationsCountFromZeroToTheirLastText)
{
    parseClassFiles();
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        const WalkedModel walked = walk(model);
        for (const auto& [path, parameter] : walked.parameters) {
            // Chosen by the law, so new enumerations are covered without being listed. Two-valued
            // parameters with laws such as enable or mute are not part of this.
            if (parameter.definition->getClassName() != "tavrin.common.enum")
                continue;
            const auto& typed = dynamic_cast<const ParameterDefinition<std::uint32_t>&>(*parameter.definition);
            // Must be fatal: with no texts, size() - 1 on the next lines would wrap round to a
            // huge number.
            ASSERT_FALSE(parameter.enumTexts.empty()) << path;
            EXPECT_EQ(typed.getMin(), 0u) << path;
            // The largest value is the place of the last text. The load result has four texts,
            // from "Pass" to "Not Tested", so its maximum is 3.
            EXPECT_EQ(typed.getMax(), parameter.enumTexts.size() - 1) << path;
            EXPECT_LT(typed.getDefault(), parameter.enumTexts.size()) << path;
        }
        if (!model.modes.empty()) {
            // The order is compared too, as it decides the stored value: for T4, "Array" is 0,
            // "Fill" 1 and "SA" 2.
            EXPECT_EQ(walked.parameter("/Speaker/Mode").enumTexts, model.modes);
        }
    }
    const WalkedModel top = walk(models.front());
    EXPECT_EQ(top.parameter("/Speaker/High Pass Enable").enumTexts, (std::vector<std::string>{"Full-Range", "80Hz"}));
    EXPECT_EQ(top.parameter("/Speaker/Tests/Real-Time Load Monitoring/Ch-1/Result").enumTexts,
              (std::vector<std::string>{"Pass", "Fail", "Warning", "Not Tested"}));
    EXPECT_EQ(top.parameter("/Audio/User/PEQ/Band 1/Type").enumTexts,
              (std::vector<std::string>{"Bell", "Variable Low Shelf", "Variable High Shelf"}));
    // Speaker bands offer ten types where user bands offer three, so the two cannot share one list
    // of texts.
    EXPECT_EQ(top.parameter("/Audio/Speaker/PEQ/Band 1/Type").enumTexts.size(), 10u);
    EXPECT_EQ(top.parameter("/configuration/network/interface/1/ipv4/dhcp").enumTexts,
              (std::vector<std::string>{"DHCP", "Static"}));

    // Crossover texts of imported designs reach the intended choice: a text of the list selects
    // it; "FR" has no digits and reads 0 ("Full-Range"); "60HZ" reads 60 and is clamped to the
    // last text ("60Hz").
    const WalkedModel sub = walk(models.back());
    struct Write {
        // Held by reference, as a WalkedModel owns its structures through unique pointers and
        // cannot be copied.
        const WalkedModel& model;
        const char* path;
        const char* text;
        // The value expected to be stored, that is, the place of the chosen text in the list of
        // that path.
        std::uint32_t index;
    };
    // The same text can have different places: "80Hz" is 0 in the subwoofer's list and 1 in the
    // list of the high pass, where "Full-Range" comes first.
    const Write writes[] = {
        {sub, "/Speaker/Low Pass Frequency", "80Hz", 0},     {sub, "/Speaker/Low Pass Frequency", "60Hz", 1},
        {sub, "/Speaker/Low Pass Frequency", "60HZ", 1},     {top, "/Speaker/High Pass Enable", "80Hz", 1},
        {top, "/Speaker/High Pass Enable", "Full-Range", 0}, {top, "/Speaker/High Pass Enable", "FR", 0},
        {top, "/Speaker/High Pass Enable", "60HZ", 1},
    };
    for (const Write& write : writes) {
        const WalkedParameter& walkedParameter = write.model.parameter(write.path);
        // A loose parameter is made from the walked definition, without an object around it, which
        // is enough to try how texts are read.
        std::unique_ptr<ParameterBase> parameter(walkedParameter.definition->createParameter(0, "p", ""));
        // The texts have to be there before setText, which is expected to choose from them. They
        // come from the walk, so the check runs against the choices of the definition files.
        parameter->setValueTexts({walkedParameter.enumTexts.begin(), walkedParameter.enumTexts.end()});
        parameter->setText(write.text, internalCaller, false, true);
        // The stored number is compared and not the text, so "FR" and "Full-Range" can be seen to
        // end at the same choice, 0.
        EXPECT_EQ(parameter->getAnyValue(internalCaller, false, false), AnyValue(write.index))
            << write.path << " " << write.text;
    }
}

} // namespace
