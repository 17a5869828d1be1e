#pragma once
// A small device model made for the preset tests: its own class file beside the project's
// configuration and presets classes, with one parameter for every selection rule of the preset
// kinds, built the way the model client builds devices (design applied, tree finished), with
// its presets stored under the test's temporary working folder.

#include "libcontext_test_support.h"
#include "objects/designapplication.h"
#include "objects/device.h"
#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "parsers/designparser.h"
#include "parsers/poparser.h"
#include "presets/presetmanager.h"
#include "presets/presetspo.h"
#include "presets/presettemplates.h"
#include "resource_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace PresetTest {

using namespace Veyra;

// Every parameter of the test model lies at a fixed path:
//   /Level            InPreset (the default)                 -> Local
//   /Both             InPreset and InCurrent                  -> Local, not Globals
//   /Brightness       InCurrent only                          -> Globals
//   /Threshold        InFaults only                           -> Faults
//   /Meter            Sensor                                  -> nothing
//   /Secret           WriteOnly                               -> nothing
//   /Locked           ReadOnly, InPreset                      -> nothing outside speaker tuning
//   /Ratio, /Fine, /Count, /Blob, /Label, /Unsigned  value types for the content encodings
//   /Code             IsProvisioning, IsResettable            -> provisioning (both levels)
//   /Audio/Muted Level  RequiresMute                          -> Local, recalled inside the hold
//   /Audio/User/Gain  under a user-DSP mark                   -> Local and System
//   /Audio/User/Mute  InPreset false, InCurrent false: the hold parameter
//   /Audio/Speaker/Trim, /Audio/Speaker/Fixed Trim (ReadOnly) -> Speaker only
inline const char* const classFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<ObjectClass Version="1" ClassName="test.presets.node">
  <ObjectClass ClassName="test.presets.tuning">
    <Meta Name="veyra.speaker.tuning">true</Meta>
    <Parameter ClassName="tavrin.common.lineargain" Name="Trim" Min="-12" Max="0" Default="0" StepSize="0.1"/>
    <Parameter ClassName="tavrin.common.lineargain" Name="Fixed Trim" Min="-12" Max="0" Default="-3" StepSize="0.1" ReadOnly="true"/>
  </ObjectClass>
  <ObjectClass ClassName="test.presets.user">
    <Meta Name="veyra.preset.userdsp">true</Meta>
    <Parameter ClassName="tavrin.common.lineargain" Name="Gain" Min="-60" Max="12" Default="0" StepSize="0.1"/>
    <Parameter ClassName="tavrin.common.mute" Name="Mute" InPreset="false" InCurrent="false"/>
  </ObjectClass>
  <ObjectClass ClassName="test.presets.audio">
    <Parameter ClassName="tavrin.common.lineargain" Name="Muted Level" Min="-60" Max="12" Default="0" StepSize="0.1" RequiresMute="true"/>
    <ObjectInstance ClassName="test.presets.user" Name="User"/>
    <ObjectInstance ClassName="test.presets.tuning" Name="Speaker"/>
  </ObjectClass>
  <Meta Name="veyra.root.muteobject">/Audio/User/Mute</Meta>
  <Meta Name="veyra.root.mutevalue">1</Meta>
  <Meta Name="veyra.root.mutetime">0</Meta>
  <Meta Name="veyra.root.unmutetime">0</Meta>
  <Parameter ClassName="tavrin.common.lineargain" Name="Level" Min="-60" Max="12" Default="0" StepSize="0.1"/>
  <Parameter ClassName="tavrin.common.lineargain" Name="Both" Min="-60" Max="12" Default="0" StepSize="0.1" InPreset="true" InCurrent="true"/>
  <Parameter ClassName="tavrin.common.percent" Name="Brightness" Min="0" Max="100" Default="80" StepSize="1" InPreset="false"/>
  <Parameter ClassName="tavrin.common.percent" Name="Threshold" Min="50" Max="100" Default="85" StepSize="1" InFaults="true" InPreset="false" InCurrent="false"/>
  <Parameter ClassName="tavrin.common.percent" Name="Meter" Min="0" Max="100" Default="0" Sensor="true" ReadOnly="true"/>
  <Parameter ClassName="tavrin.common.number" Name="Secret" Min="0" Max="100" Default="0" WriteOnly="true"/>
  <Parameter ClassName="tavrin.common.number" Name="Locked" Min="0" Max="100" Default="7" ReadOnly="true"/>
  <Parameter ClassName="tavrin.common.float" Name="Ratio" Min="-100" Max="100" Default="0"/>
  <Parameter ClassName="tavrin.common.float64" Name="Fine" Min="-100" Max="100" Default="0"/>
  <Parameter ClassName="tavrin.common.number" Name="Count" Min="-100" Max="100" Default="0"/>
  <Parameter ClassName="tavrin.common.enum" Name="Unsigned" Min="0" Max="9" Default="0"/>
  <Parameter ClassName="tavrin.common.block" Name="Blob"/>
  <Parameter ClassName="tavrin.common.string" Name="Label"/>
  <Parameter ClassName="tavrin.common.number" Name="Code" Min="0" Max="1000" Default="5" IsProvisioning="true" IsResettable="true"/>
  <ObjectInstance ClassName="tavrin.common.configuration" Name="configuration"/>
  <ObjectInstance ClassName="tavrin.common.PresetPO" Name="Presets"/>
  <ObjectInstance ClassName="test.presets.audio" Name="Audio"/>
</ObjectClass>
)";

class PresetDeviceTest : public VeyraTest::LibContextTest {
protected:
    void SetUp() override
    {
        LibContextTest::SetUp();
        registerPresetCreators(context.get());
    }
    void TearDown() override
    {
        device.reset();
        classes.reset();
        LibContextTest::TearDown();
    }

    // The design of the test device; speakerRights is put into the "/Audio/Speaker" instance
    // (for instance a User element granting guest the read right).
    std::string designText(std::uint32_t specialPresets, std::uint32_t localPresets, const std::string& version,
                           const std::string& speakerRights) const
    {
        std::ostringstream out;
        out << R"(<?xml version="1.0" encoding="UTF-8"?>
<Design Version="1" Name="TEST">
  <QuentaDevice Name="Node" ClassName="test.presets.node">
    <ObjectInstance Name="configuration" ClassName="tavrin.common.configuration">
      <ObjectInstance Name="device" ClassName="tavrin.common.deviceinfo">
        <ParameterValue Name="version">)"
            << version << R"(</ParameterValue>
      </ObjectInstance>
    </ObjectInstance>
    <ObjectInstance Name="Presets" ClassName="tavrin.common.PresetPO">
      <AttributeValue Name="SpecialPresets">)"
            << specialPresets << R"(</AttributeValue>
      <AttributeValue Name="LocalPresets">)"
            << localPresets << R"(</AttributeValue>
    </ObjectInstance>
    <ObjectInstance Name="Audio" ClassName="test.presets.audio">
      <ObjectInstance Name="Speaker" ClassName="test.presets.tuning">)"
            << speakerRights << R"(</ObjectInstance>
    </ObjectInstance>
  </QuentaDevice>
</Design>
)";
        return out.str();
    }

    void readClasses()
    {
        if (classes)
            return;
        classes = std::make_unique<CPOParser>(context.get());
        classes->parseFile(ResourceTest::definitionFiles + "/QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml");
        std::string presetsClass =
            TestSupport::ReadFile(ResourceTest::definitionFiles + "/QuentaInterfaceDefinitionFiles/QuentaPresets.xml");
        if (!presetsClassEdit.first.empty())
            presetsClass.replace(presetsClass.find(presetsClassEdit.first), presetsClassEdit.first.size(),
                                 presetsClassEdit.second);
        ASSERT_TRUE(TestSupport::WriteFile(folder / "presetsclass.xml", presetsClass));
        classes->parseFile((folder / "presetsclass.xml").string());
        const auto path = folder / "presettest.xml";
        ASSERT_TRUE(TestSupport::WriteFile(path, classFile));
        classes->parseFile(path.string());
    }

    // The device built and finished: its presets object has run its start pass.
    Device& build(std::uint32_t specialPresets = 15, std::uint32_t localPresets = 2,
                  const std::string& version = "1.0.0", const std::string& speakerRights = "")
    {
        readClasses();
        const auto path = folder / "presetdesign.xml";
        EXPECT_TRUE(TestSupport::WriteFile(path, designText(specialPresets, localPresets, version, speakerRights)));
        DesignDevices devices;
        CDesignParser(*classes).parseFile(path.string(), devices);
        device.reset();
        device = std::make_unique<Device>(context.get(), 1, "QuentaRoot", "DefaultClient");
        applyDesignRoot(devices.front(), *device, 294);
        if (startTemplates)
            presets().setPresetTemplates(startTemplates);
        if (beforeFinish)
            beforeFinish(*device);
        device->finishInitialisation();
        return *device;
    }

    ModelObject* objectAt(const std::string& path) const
    {
        ModelObject* object = device->getMainObject();
        std::istringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/'))
            if (!part.empty())
                object = object->getObject(part, internalCaller);
        return object;
    }
    ParameterBase* parameterAt(const std::string& path) const
    {
        const std::size_t slash = path.rfind('/');
        return objectAt(path.substr(0, slash))->getParameter(path.substr(slash + 1), internalCaller);
    }
    double number(const std::string& path) const { return parameterAt(path)->getNumeric(internalCaller, false, true); }
    std::string text(const std::string& path) const
    {
        return parameterAt(path)->getAnyValue(internalCaller, false, true).toString();
    }
    // Sets as the library does: notified and forced.
    void set(const std::string& path, double value) const
    {
        parameterAt(path)->setNumeric(value, internalCaller, true, true);
    }
    void setText(const std::string& path, const std::string& value) const
    {
        parameterAt(path)->setText(value, internalCaller, true, true);
    }

    PresetsPO& presets() const { return dynamic_cast<PresetsPO&>(*objectAt("Presets")); }
    PresetManager& manager() const { return *presets().getPresetManager(); }
    std::filesystem::path presetFile(const std::string& blockName) const
    {
        return folder / "storage" / "Presets" / blockName;
    }
    std::string stored(const std::string& blockName) const { return TestSupport::ReadFile(presetFile(blockName)); }

    std::unique_ptr<CPOParser> classes;
    std::unique_ptr<Device> device;
    // Given to the presets object of each device built, when set.
    std::shared_ptr<PresetTemplates> startTemplates;
    // Called on each device built once its design is applied, before its tree is finished.
    std::function<void(Device&)> beforeFinish;
    // A text of the project's presets class replaced before it is read.
    std::pair<std::string, std::string> presetsClassEdit;
};

} // namespace PresetTest
