#pragma once
// The project's T4 loudspeaker design built into a finished device model, for the benchmarks of
// the object model. Reads the definition files in place (MALVENT_RESOURCES_DIR).

#include "veyra/objects/designapplication.h"
#include "veyra/objects/device.h"
#include "veyra/parsers/designparser.h"
#include "veyra/parsers/poparser.h"
#include "veyra/runtime/libcontext.h"

#include <memory>
#include <string>

namespace BenchSupport {

// The class files a T4 design needs, in the order the capability library lists them.
inline constexpr const char* T4ClassFiles[] = {
    "QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml",
    "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
    "OdalinDefinitionFiles/OdalinGroupEQ.xml",
    "OdalinDefinitionFiles/OdalinDelay.xml",
    "OdalinDefinitionFiles/OdalinGain.xml",
    "OdalinDefinitionFiles/OdalinAudio.xml",
    "OdalinDefinitionFiles/OdalinSpeaker.xml",
    "OdalinDefinitionFiles/OdalinSystem.xml",
    "OdalinDefinitionFiles/OdalinLoudspeaker.xml",
};

// One finished T4 device in an initialised context (creators registered by the caller).
inline std::unique_ptr<Veyra::Device> BuildT4Device(Veyra::LibContext& context)
{
    const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
    Veyra::CPOParser classes(&context);
    for (const char* file : T4ClassFiles)
        classes.parseFile(definitionFiles + file);
    Veyra::DesignDevices designs;
    Veyra::CDesignParser(classes).parseFile(definitionFiles + "OdalinDesignFiles/OdalinDesign_T4.xml", designs);
    auto device = std::make_unique<Veyra::Device>(&context, 1, "QuentaRoot", "DefaultClient");
    Veyra::applyDesignRoot(designs.front(), *device, 294);
    device->finishInitialisation();
    return device;
}

} // namespace BenchSupport
