// The project's own definition and design files built into whole device models: every design's
// main object "Node" created through the registry and initialised with the design's settings
// under the model client's skip mask, then read back by path.

#include "definitions/memberinfo.h"
#include "definitions/objectclassregistry.h"
#include "libcontext_test_support.h"
#include "objects/configobjectinstance.h"
#include "objects/device.h"
#include "objects/modelobject.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "parsers/designparser.h"
#include "parsers/poparser.h"
#include "resource_test_support.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

using ResourceTest::classFiles;
using ResourceTest::definitionFiles;

struct Model {
    const char* code;
    const char* className;
    const char* deviceName;
    int channels;
    // The counts agree with the paths that modelPaths lists in test_resources.cpp. P9 has no
    // "/Speaker/Mode", so it holds 1075 instead of 1076. The one-channel models lack the four Ch-2
    // parameters, and have Low Pass Frequency and Polar Pattern where the others have High Pass
    // Enable and Mode: 1076 - 4 = 1072.
    std::size_t parameters; // in the whole tree
};

const Model models[] = {
    {"T4", "tavrin.odalin.t4", "ARRAY-MODEL-A", 2, 1076},  {"T7", "tavrin.odalin.t7", "ARRAY-MODEL-B", 2, 1076},
    {"P6", "tavrin.odalin.p6", "POINT-MODEL-A", 2, 1076},  {"P8", "tavrin.odalin.p8", "POINT-MODEL-B", 2, 1076},
    {"P9", "tavrin.odalin.p9", "POINT-MODEL-C", 2, 1075},  {"B2", "tavrin.odalin.b2", "SUB-MODEL-A", 1, 1072},
    {"B5", "tavrin.odalin.b5", "SUB-MODEL-B", 1, 1072},    {"F3", "tavrin.odalin.f3", "FLYSUB-MODEL-A", 1, 1072},
    {"F6", "tavrin.odalin.f6", "FLYSUB-MODEL-B", 1, 1072},
};

// Every instance of the design gets the client's skip mask: no device abstractions, bindings
// or layouts.
void giveSkipMask(ConfigObjectInstance& instance, std::uint32_t mask)
{
    // The mask is set on this instance and then, by recursion, on those nested below it, so that
    // sub-objects are built under the same mask as the main object.
    instance.getSettings().setNumber(mask);
    for (ConfigObjectInstance& child : instance.getChildren())
        giveSkipMask(child, mask);
}

// The design records and the device are members because build returns a reference to the main
// object, and the test goes on reading through it after build has returned.
class ResourceBuildTest : public VeyraTest::LibContextTest {
protected:
    // The device of a design: its classes read, its first device record built into "Node".
    ModelObject& build(const Model& model)
    {
        CPOParser classes(context.get());
        for (const std::string& file : classFiles)
            classes.parseFile(definitionFiles + "/" + file);
        CDesignParser(classes).parseFile(definitionFiles + "/OdalinDesignFiles/OdalinDesign_" + model.code + ".xml",
                                         devices);
        // The first record is taken, so the list has to be empty before the design is parsed; the
        // test clears it before each call.
        ConfigObjectInstance& root = devices.front().instance;
        // 294 is 0x126, the value of clientSkipMask in test_resources.cpp. It has to be in place
        // before initialise below, which is handed the root's settings.
        giveSkipMask(root, 294);
        device = std::make_unique<Device>(context.get(), 1, "QuentaRoot", "DefaultClient");
        ModelObject* attached = device->setMainObject(
            context->getClassRegistry()->createObject(1, root.getClassName(), "Node", "", "QuentaRoot", false));
        MemberInfo info;
        attached->initialise({}, info, &root.getSettings());
        return *attached;
    }
    void TearDown() override
    {
        // The device was made from the context, so it goes before the base class takes the context
        // down.
        device.reset();
        LibContextTest::TearDown();
    }

    // The object at a "/"-separated path below the main object.
    static ModelObject* objectAt(ModelObject& main, const std::string& path)
    {
        // Empty parts are skipped, so both "" and "/" give the main object itself, and a leading
        // slash does no harm. Each step must exist, as the next look-up is made on its result.
        ModelObject* object = &main;
        std::istringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/'))
            if (!part.empty())
                object = object->getObject(part, internalCaller);
        return object;
    }
    static ParameterBase* parameterAt(ModelObject& main, const std::string& path)
    {
        // The path needs at least one slash. "/version" splits at 0 into the object path "" (the
        // main object) and the name "version"; "/Audio/User/Gain/Mute" splits into
        // "/Audio/User/Gain" and "Mute".
        const std::size_t slash = path.rfind('/');
        return objectAt(main, path.substr(0, slash))->getParameter(path.substr(slash + 1), internalCaller);
    }
    static std::string text(ModelObject& main, const std::string& path)
    {
        // The expected texts of the test, such as "0.00 dB", are written for this one format;
        // another format here may call for other texts there.
        return parameterAt(main, path)->getText(internalCaller, ControlLawStringFormat(6, 0x38001, 5, 0), false, true);
    }
    static std::size_t countParameters(ModelObject& object)
    {
        // Counts the object's own parameters and adds the counts of its children, found by id, so
        // a call on the main object gives the number for the whole tree.
        std::vector<std::uint16_t> parameters;
        object.listParameterIds(parameters, internalCaller);
        std::size_t count = parameters.size();
        std::vector<std::uint32_t> children;
        object.listObjectIds(children, internalCaller);
        for (std::uint32_t id : children)
            count += countParameters(*object.getObject(id, internalCaller));
        return count;
    }

    DesignDevices devices;
    std::unique_ptr<Device> device;
};

TEST_F(ResourceBuildTest, EveryDesignBuildsItsWholeDevice)
{
    for (const Model& model : models) {
        SCOPED_TRACE(model.code);
        // Both are emptied before the next build: the list so that front() is the new design's
        // record, the device so that the old one is gone before the new one is constructed rather
        // than replaced afterwards.
        devices.clear();
        device.reset();
        ModelObject& main = build(model);
        EXPECT_EQ(main.getPath(), "/");
        EXPECT_EQ(countParameters(main), model.parameters);
        EXPECT_EQ(text(main, "/configuration/device/classname"), model.className);
        EXPECT_EQ(text(main, "/configuration/device/model"), model.deviceName);
        EXPECT_EQ(text(main, "/configuration/device/manufacturer"), "Tavrin Professional");
        EXPECT_EQ(text(main, "/configuration/device/devicestate"), "Running");
        EXPECT_EQ(text(main, "/version"), "1.0.0");
        EXPECT_EQ(objectAt(main, "/Presets")->getClassName(), "tavrin.common.PresetPO");
        EXPECT_EQ(objectAt(main, "/Audio/Speaker")->getClassName(), "tavrin.odalin.speakertuning");
        EXPECT_EQ(objectAt(main, "/Audio/User/PEQ/Band 24")->getClassName(), "tavrin.groupeq.userband");
        EXPECT_EQ(objectAt(main, "/Audio/Speaker/PEQ/Band 12")->getClassName(), "tavrin.groupeq.speakerband");
        EXPECT_FALSE(objectAt(main, "/Audio/Speaker/PEQ")->hasObject("Band 13", internalCaller));
        EXPECT_EQ(text(main, "/Audio/User/Gain/Group 50/Actual Level"), "0.00 dB");
        EXPECT_EQ(text(main, "/Audio/User/Gain/Polarity"), "Not Inverted");
        EXPECT_EQ(text(main, "/Audio/User/Gain/Mute"), "UnMuted");
        EXPECT_EQ(text(main, "/Audio/User/PEQ/Band 1/Type"), "Bell");
        EXPECT_EQ(parameterAt(main, "/Audio/Speaker/PEQ/Band 1/Type")->getValueTexts().size(), 10u);
        EXPECT_EQ(text(main, "/Speaker/Tests/Real-Time Load Monitoring/Ch-1/Result"), "Not Tested");
        EXPECT_EQ(objectAt(main, "/Audio/User")->hasObject("Ch-2", internalCaller), model.channels == 2);
        EXPECT_TRUE(parameterAt(main, "/Meters/Input Level")->isSensor());
        // Design values reach nested objects: preset counts, the EQ and delay forms, tuning.
        ModelObject* presets = objectAt(main, "/Presets");
        // The literals follow the value types of the attributes: unsigned for the two preset
        // counts, signed for NumBands.
        EXPECT_EQ(presets->getAttribute(presets->getAttributeId("SpecialPresets"))->getValue(), AnyValue(15u));
        EXPECT_EQ(presets->getAttribute(presets->getAttributeId("LocalPresets"))->getValue(), AnyValue(8u));
        ModelObject* userEq = objectAt(main, "/Audio/User/PEQ");
        EXPECT_EQ(userEq->getAttribute(userEq->getAttributeId("NumBands"))->getValue(), AnyValue(24));
        // The class defaults of the trim and the delay are both 0 (see
        // RangesAndDefaultsAreRealistic in test_resources.cpp), so a value below and a value above
        // 0 show that the design's own settings arrived.
        EXPECT_LT(parameterAt(main, "/Audio/Speaker/Output Trim")->getNumeric(internalCaller, false, true), 0.0);
        EXPECT_GT(parameterAt(main, "/Audio/Speaker/Delay/ms")->getNumeric(internalCaller, false, true), 0.0);
    }
}

} // namespace
