#pragma once
// The class definition files a T4 loudspeaker design needs, read in place from the simulator's
// resources (DEVICESIM_RESOURCES_DIR), in the order the capability library lists them.

#include <string>
#include <vector>

namespace DeviceSimTest {

inline std::vector<std::string> ClassFiles()
{
    const std::string root = std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/";
    std::vector<std::string> files;
    for (const char* name :
         {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml", "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
          "OdalinDefinitionFiles/OdalinGroupEQ.xml", "OdalinDefinitionFiles/OdalinDelay.xml",
          "OdalinDefinitionFiles/OdalinGain.xml", "OdalinDefinitionFiles/OdalinAudio.xml",
          "OdalinDefinitionFiles/OdalinSpeaker.xml", "OdalinDefinitionFiles/OdalinSystem.xml",
          "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
        files.push_back(root + name);
    return files;
}

} // namespace DeviceSimTest
