#pragma once
// Where the project's own definition and design files are, for the tests that read them.

#include <string>
#include <vector>

namespace ResourceTest {

inline const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles";

// The class files in the order the capability library lists them.
inline const std::vector<std::string> classFiles = {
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

} // namespace ResourceTest
