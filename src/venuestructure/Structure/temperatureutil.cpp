/*
 * Copies two venue temperature settings to a new speaker's device through one shared helper,
 * logging a failed copy instead of reporting it to the caller.
 */
#include "temperatureutil.h"

#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/actiongroupscopes.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

namespace {

void CopyVenueSetting(ParameterService& service, const std::string& speakerDeviceId, const char* venuePath,
                      const char* devicePath, const char* failure)
{
    const std::optional<double> value = service.GetAsNumber(VenueModelId, venuePath);
    // A failed read skips the write, so the device keeps what it had. Both failures log the same
    // text.
    if (!value || !service.SetNumberValue(speakerDeviceId, devicePath, *value))
        TAVRIN_LOG(Critical, "TemperatureUtil::InitializeNewSpeakerAmbientTemperature", failure);
}

} // namespace

namespace TemperatureUtil {

void InitializeNewSpeakerAmbientTemperature(ParameterService& service, const std::string& speakerDeviceId)
{
    // The helper returns nothing, so a failure here cannot keep the Fahrenheit copy from running.
    CopyVenueSetting(service, speakerDeviceId, TemperatureKeys::VenueAmbientCelsius,
                     TemperatureKeys::DeviceAmbientCelsius, "Failed to set device celsius temperature");
    CopyVenueSetting(service, speakerDeviceId, TemperatureKeys::VenueAmbientFahrenheit,
                     TemperatureKeys::DeviceAmbientFahrenheit, "Failed to set device fahrenheit temperature");
}

} // namespace TemperatureUtil
