#pragma once

#include "definitions/attributedefinition.h"
#include "definitions/dadefinition.h"
#include "definitions/membergroup.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinition.h"
#include "definitions/portdefinitions.h"
#include "definitions/propertyinstancedefinition.h"
#include "objectdefinitions_support.h"
#include "objects/device.h"
#include "objects/modelobjectsettings.h"
#include "parameters/parameterflags.h"
#include "runtime/libcontext.h"

#include <map>
#include <memory>
#include <string>

namespace ClassBuildTest {

using namespace Veyra;
using ObjectDefinitionTest::registerTestKinds;

// The settings of the children of a configured object by instance name, as a design's
// configuration instances give them. A value; the settings it hands out point back at it.
class ChildSettings : public ModelObjectSettingsParent {
public:
    ChildSettings() = default;
    ChildSettings(const ChildSettings&) = delete;
    ChildSettings& operator=(const ChildSettings&) = delete;

    bool hasChildSettings(const std::string& key) override { return children.count(key) != 0; }
    const ModelObjectSettings& getChildSettings(const std::string& key) override
    {
        const auto found = children.find(key);
        if (found == children.end())
            throw BadObjectException(key);
        return found->second;
    }

    std::map<std::string, ModelObjectSettings> children;
};

// A typed parameter definition with a law of the context's table.
template <ModelValueType T>
std::unique_ptr<ParameterDefinition<T>>
parameter(LibContext* context, std::uint16_t id, const std::string& law, const std::string& name, const T& minimum,
          const T& maximum, const T& defaultValue, const T& step, std::uint32_t flags = ParameterFlags::Default)
{
    auto definition = std::make_unique<ParameterDefinition<T>>(context);
    definition->init(context, id, law, name, "", flags, 7, AnyValue(minimum), AnyValue(maximum), AnyValue(defaultValue),
                     AnyValue(step));
    // What reading a class file does: the law comes from the table by class name.
    MemoryStream stream;
    definition->writeToStream(stream);
    auto read = std::make_unique<ParameterDefinition<T>>(context);
    read->readFromStream(stream);
    return read;
}

template <ModelValueType T>
std::unique_ptr<AttributeDefinition<T>> attribute(LibContext* context, std::uint16_t id, const std::string& name,
                                                  const T& minimum, const T& maximum, const T& defaultValue)
{
    auto definition = std::make_unique<AttributeDefinition<T>>(context);
    definition->init(context, id, name, AnyValue(minimum), AnyValue(maximum), AnyValue(defaultValue));
    return definition;
}

template <class M, class... Args>
M* add(StructureMember& parent, LibContext* context, Args&&... args)
{
    auto member = std::make_unique<M>(context, std::forward<Args>(args)...);
    M* raw = member.get();
    parent.addChild(std::move(member));
    return raw;
}

template <class M>
M* adopt(StructureMember& parent, std::unique_ptr<M> member)
{
    M* raw = member.get();
    parent.addChild(std::move(member));
    return raw;
}

// A self-powered loudspeaker as its class files describe it: the main class "test.speaker"
// with master parameters, an input block sized by an attribute, ports and a layout, and one
// "test.speaker.channel" object per channel (gain, delay, polarity, a metered level, two EQ
// bands, an EQ block bound to the gain and the level).
inline void registerSpeakerClasses(LibContext* context)
{
    ModelObjectStructure channel(context);
    adopt(channel, parameter<float>(context, 1, "tavrin.common.lineargain", "Gain", -80.0f, 12.0f, 0.0f, 0.5f));
    adopt(channel, parameter<float>(context, 2, "tavrin.common.float", "Delay", 0.0f, 500.0f, 0.0f, 0.1f));
    adopt(channel, parameter<bool>(context, 3, "tavrin.common.polarity", "Polarity", false, true, false, true));
    adopt(channel, parameter<float>(context, 4, "tavrin.common.dbfs", "Level", -100.0f, 0.0f, -100.0f, 0.1f,
                                    ParameterFlags::Default | ParameterFlags::Sensor));
    adopt(channel, attribute<MString>(context, 0x20, "Label", MString(), MString(), MString("channel")));
    auto* bands = add<MemberGroup>(channel, context, MemberGroup::PerBand, 0, "Band", "", "", StartDelta(10, 1),
                                   StartDelta(), StartDelta(0, 1), StartDelta(0, 0));
    bands->setCount(2);
    auto* frequency =
        adopt(*bands, parameter<float>(context, 0, "tavrin.common.frequency", "Freq", 20.0f, 20000.0f, 1000.0f, 1.0f));
    add<AttributeValueDefinition>(*frequency, context, "Default", "Band * 500");
    add<DeviceAbstractionDefinition>(channel, context, 0x20u, "PEQ", "EQ");
    add<BindingDefinition>(channel, context, "Gain", "EQ", "gain", BindingDefinition::OnChange, DAParameterIndex(0, 0),
                           "");
    add<BindingDefinition>(channel, context, "Level", "EQ", "level", BindingDefinition::OnChange,
                           DAParameterIndex(0, 0), "");
    add<DAParameterValueDefinition>(channel, context, "EQ", "gain", DAParameterIndex(1, 0), "-3", false);
    context->getClassRegistry()->registerClass("test.speaker.channel", channel);

    ModelObjectStructure speaker(context);
    auto* channels = adopt(speaker, attribute<int>(context, 0x10, "NumChannels", 1, 8, 2));
    add<AttributeValueDefinition>(*channels, context, "Max", "4");
    adopt(speaker, parameter<float>(context, 1, "tavrin.common.lineargain", "Master Gain", -80.0f, 12.0f, 0.0f, 0.5f));
    adopt(speaker, parameter<bool>(context, 2, "tavrin.common.mute", "Mute", false, true, false, true));
    auto* mode = adopt(speaker, parameter<std::uint32_t>(context, 3, "tavrin.common.enum", "Mode", 0u, 2u, 0u, 1u));
    for (const char* text : {"Off", "Music", "Speech"})
        add<EnumDefinition>(*mode, context, text, false);
    auto* inputs = add<DeviceAbstractionDefinition>(speaker, context, 0x10u, "SystemSinks", "Inputs");
    auto channelCount = std::make_unique<PropertyInstanceDefinition<std::uint32_t>>(context);
    channelCount->init(context, "channels", AnyValue(0u), true, "NumChannels");
    inputs->addChild(std::move(channelCount));
    auto* analog = add<InputDefinition>(speaker, context, "Analog In", 1u);
    adopt(*analog, parameter<float>(context, 4, "tavrin.common.dbu", "Input Sensitivity", -20.0f, 24.0f, 4.0f, 0.1f));
    add<OutputDefinition>(speaker, context, "Amp Out", 2u);
    auto* layout = add<LayoutDefinition>(speaker, context, LayoutDefinition::Auto);
    add<FromInputDefinition>(*layout, context, "Analog In", 1u);
    add<ToDADefinition>(*layout, context, "Inputs", "i_sinks", 0u, "", "");
    add<ToOutputDefinition>(*layout, context, "Amp Out", 2u);
    // The channel objects build under the group's naming and offsets: their members are named
    // "Ch_<n>_..." and, with steps of 0, keep their ids and element indices.
    auto* perChannel = add<MemberGroup>(speaker, context, MemberGroup::PerChannel, 0, "Ch", "NumChannels", "",
                                        StartDelta(0, 0), StartDelta(0, 0), StartDelta(0, 0), StartDelta(0, 0));
    add<ModelObjectDefinition>(*perChannel, context, "test.speaker.channel", "Amp", "Amplifier");
    context->getClassRegistry()->registerClass("test.speaker", speaker);
}

// A device over the context whose factory also offers the test kinds of block.
inline std::unique_ptr<Device> makeDevice(LibContext* context)
{
    auto device = std::make_unique<Device>(context, 42, "QuentaRoot", "Speaker");
    registerTestKinds(device->getDeviceAbstractionFactory());
    return device;
}

// Creates the object of the class under the device (id 1, "Node") and initialises it.
inline ModelObject* buildMain(Device& device, const std::string& className, ModelObjectSettings* settings)
{
    ModelObject* attached =
        device.setMainObject(device.getContext()->getClassRegistry()->createObject(1, className, "Node", "", "", true));
    MemberInfo info;
    attached->initialise({}, info, settings);
    return attached;
}

} // namespace ClassBuildTest
