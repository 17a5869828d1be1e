#pragma once

#include <string>

class ParameterService;

// Gives a newly created speaker the venue's ambient temperature: the venue's Celsius and
// Fahrenheit settings are copied, each on its own and unconverted, onto the speaker's device.
// Stateless; it calls the parameter service it is handed, so it runs where that may be called (the message-
// processing thread, the main thread while the control API server is stopped).
namespace TemperatureUtil {

// Reads each venue setting as a number and writes it to the device whose parameter source id is
// the speaker's id; a setting that cannot be read or written is logged (Critical) and the other
// one is still copied.
void InitializeNewSpeakerAmbientTemperature(ParameterService& service, const std::string& speakerDeviceId);

} // namespace TemperatureUtil
