/*
 * Converts contribution group values between the unit a group shows (dB, milliseconds, metres or
 * feet) and its primary unit, which is dB for gain and milliseconds for any delay, and checks
 * changes against limits on a device's total. The type is a plain number from 0 to 3, and the
 * functions taking one check it before use. Distances are converted with a speed of sound worked
 * out from the device's ambient temperature, read from the model at each call. A binding's related
 * parameters are found by swapping one name inside its path. Nothing is kept between calls, and
 * failures are logged as critical and answered with a fallback value.
 */
#include "contributiongrouputils.h"

#include "actiongroupbinding.h"

#include "venue/VenueLogic/actiongroupscopes.h"

#include <QtGlobal>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// These texts are matched against and written into parameter paths, so they must equal the model's
// spelling exactly, spaces and case included.
constexpr char EnableName[] = "Enable";
constexpr char GainValueName[] = "Actual Level";
constexpr char DelayMsName[] = "Actual ms";
constexpr char DelayMetersName[] = "Actual Meter";
constexpr char DelayFeetName[] = "Actual Feet";
constexpr char TotalGainPath[] = "/Audio/User/Gain/Actual Total Level";
constexpr char TotalDelayPath[] = "/Audio/User/Delay/Total Actual ms";

bool Known(int32_t type)
{
    return type >= 0 && type <= 3;
}

void Critical(const char* message)
{
    // Passing the message through "%s" keeps a percent sign in it from being read as a format.
    qCritical("%s", message);
}

// Changes the first occurrence only and returns the text unchanged when there is none, so callers
// that must tell a miss apart test with contains() beforehand.
QString ReplaceFirst(QString text, const QString& from, const QString& to)
{
    const int at = text.indexOf(from);
    if (at >= 0)
        text.replace(at, from.size(), to);
    return text;
}

// Callers check Known first; the null at the end is for a number that matches no enumerator.
const char* ValueName(int32_t type)
{
    switch (static_cast<ContributionGroupType>(type)) {
    case ContributionGroupType::GAIN:
        return GainValueName;
    case ContributionGroupType::DELAY_MS:
        return DelayMsName;
    case ContributionGroupType::DELAY_METERS:
        return DelayMetersName;
    case ContributionGroupType::DELAY_FEET:
        return DelayFeetName;
    }
    return nullptr;
}

} // namespace

// Empty when there is no model or the model refuses the read, so a failed read stays distinct from
// a genuine 0.
std::optional<double> ContributionGroupUtils::ReadNumber(IModelInterface* model, const QString& guid,
                                                         const QString& path)
{
    std::string text;
    if (!model || !model->GetParameter(guid.toStdString(), path.toStdString(), text, "number"))
        return std::nullopt;
    return ConvertLeadingNumber(QString::fromStdString(text));
}

// The match is exact and case-sensitive. The numbers returned are the ones the rest of this code
// compares with, so they must stay in step with Known and ContributionGroupType.
std::optional<int32_t> ContributionGroupUtils::TypeFromName(const QString& name)
{
    if (name == QLatin1String("GAIN"))
        return 0;
    if (name == QLatin1String("DELAY_MS"))
        return 1;
    if (name == QLatin1String("DELAY_METERS"))
        return 2;
    if (name == QLatin1String("DELAY_FEET"))
        return 3;
    return std::nullopt;
}

// An unknown type is answered with true, meaning its values are taken as they are.
bool ContributionGroupUtils::IsCurrentUnitPrimary(int32_t type)
{
    if (!Known(type)) {
        Critical("IsCurrentUnitPrimary() failed for group");
        return true;
    }
    return type == 0 || type == 1;
}

// Gives distance per millisecond: metres, or feet for type 3. At 20 degrees, 331.216 + 12 =
// 343.216 m/s, so 0.343216 m/ms or about 1.126 ft/ms. A failed temperature read gives 0, which
// callers must test before dividing.
double ContributionGroupUtils::GetSpeedOfSoundForDevice(int32_t type, IModelInterface* model, const QString& deviceGuid)
{
    const std::optional<double> celsius = ReadNumber(model, deviceGuid, TemperatureKeys::DeviceAmbientCelsius);
    if (!celsius) {
        Critical("GetSpeedOfSoundForDevice() failed to read ambient temperature");
        return 0;
    }
    double speed = 331.216 + 0.6 * *celsius;
    if (type == 3)
        speed /= 0.3048;
    return speed / 1000;
}

std::optional<double> ContributionGroupUtils::GetValueInPrimaryUnit(int32_t type, double value, IModelInterface* model,
                                                                    const QString& deviceGuid, bool round)
{
    if (!Known(type)) {
        Critical("GetValueInPrimaryUnit() failed for group");
    } else if (type == 2 || type == 3) {
        const double speed = GetSpeedOfSoundForDevice(type, model, deviceGuid);
        // Written as a negation so that NaN is turned away along with zero and negative speeds.
        if (!(speed > 0))
            return std::nullopt;
        value /= speed;
    }
    // For example, 10 m at 20 degrees is 10 / 0.343216, about 29.136, and rounds to 29.14 ms. An
    // unknown type's value arrives here unconverted and is returned unrounded too.
    return round ? GetValueRoundedForParameterPrecision(type, value) : value;
}

// The inverse of GetValueInPrimaryUnit: 10 ms at 20 degrees becomes about 11.26 ft. Gain and
// milliseconds skip the temperature read and are at most rounded.
std::optional<double> ContributionGroupUtils::GetPrimaryUnitValueInCurrentUnit(int32_t type, double value,
                                                                               IModelInterface* model,
                                                                               const QString& deviceGuid, bool round)
{
    if (!Known(type)) {
        Critical("GetPrimaryUnitValueInCurrentUnit() failed for group");
    } else if (type == 2 || type == 3) {
        const double speed = GetSpeedOfSoundForDevice(type, model, deviceGuid);
        if (!(speed > 0))
            return std::nullopt;
        value *= speed;
    }
    return round ? GetValueRoundedForParameterPrecision(type, value) : value;
}

double ContributionGroupUtils::GetValueRoundedForParameterPrecision(int32_t type, double value)
{
    if (!Known(type)) {
        Critical("GetValueRoundedForParameterPrecision() failed for group");
        return value;
    }
    // One decimal for gain, two for every delay unit. Halves round away from zero, so a gain of
    // -3.25 becomes -3.3.
    const double scale = type == 0 ? 10.0 : 100.0;
    return std::round(value * scale) / scale;
}

// A path ending in "Actual Feet" comes back ending in "Actual ms". An empty result means the path
// does not hold the name belonging to the type.
QString ContributionGroupUtils::GetBindingPathInPrimaryUnit(int32_t type, const ActionGroupBinding& binding)
{
    const QString path = binding.GetPath();
    if (!Known(type)) {
        Critical("GetBindingPathInPrimaryUnit() failed to find path for group");
        return path;
    }
    if (type == 0 || type == 1)
        return path;
    const QString name = QLatin1String(ValueName(type));
    if (!path.contains(name)) {
        Critical("GetBindingValueInPrimaryUnit() failed to get path is ms");
        return QString();
    }
    return ReplaceFirst(path, name, QLatin1String(DelayMsName));
}

double ContributionGroupUtils::GetBindingValueInPrimaryUnit(int32_t type, const ActionGroupBinding& binding)
{
    if (!Known(type)) {
        Critical("GetBindingValueAsPrimaryUnitValue() failed to find path for group");
        return binding.GetNumericValue();
    }
    if (type == 0 || type == 1)
        return binding.GetNumericValue();
    // The milliseconds are read from the device's own parameter beside the bound one, not computed
    // from the distance, so no temperature is involved.
    const QString path = GetBindingPathInPrimaryUnit(type, binding);
    if (path.isEmpty()) {
        Critical("GetBindingValueInPrimaryUnit() failed to read path");
        return 0;
    }
    const std::optional<double> value = ReadNumber(binding.GetModel(), binding.GetGuid(), path);
    if (!value) {
        Critical("GetBindingValueInPrimaryUnit() failed to read value");
        return 0;
    }
    return *value;
}

// All delay types lead to the milliseconds path, so the value found there is already in the
// primary unit.
QString ContributionGroupUtils::GetValuePathFromEnablePath(int32_t type, const QString& enablePath)
{
    if (!Known(type)) {
        Critical("GetValuePathFromEnablePath() failed to find path for group");
        return QString();
    }
    if (!enablePath.contains(QLatin1String(EnableName))) {
        Critical("GetValuePathFromEnablePath() failed to find Enable in path");
        return QString();
    }
    return ReplaceFirst(enablePath, QLatin1String(EnableName), QLatin1String(type == 0 ? GainValueName : DelayMsName));
}

bool ContributionGroupUtils::IsBindingParameterEnabled(int32_t type, const ActionGroupBinding& binding)
{
    if (!Known(type)) {
        Critical("IsBindingParameterEnabled() failed to find path for group");
        return false;
    }
    // The enable switch is looked up by putting "Enable" in place of the value name of the
    // binding's current unit, so type and path must agree.
    const QString name = QLatin1String(ValueName(type));
    if (!binding.GetPath().contains(name)) {
        Critical("IsBindingParameterEnabled() failed to get path is ms");
        return false;
    }
    IModelInterface* model = binding.GetModel();
    std::string text;
    if (!model || !model->GetParameter(binding.GetGuid().toStdString(),
                                       ReplaceFirst(binding.GetPath(), name, QLatin1String(EnableName)).toStdString(),
                                       text, "number")) {
        Critical("IsBindingParameterEnabled() failed to read parameter value");
        return false;
    }
    double value = 0;
    // A text that is no number counts as on.
    return ParseLeadingNumber(QString::fromStdString(text), value) != NumberParse::Ok || value != 0;
}

// On failure `total` is left as the caller set it. Every delay type reads the milliseconds total,
// which matches the unit of GetTotalValueLimits.
bool ContributionGroupUtils::GetCurrentTotalValues(int32_t type, IModelInterface* model, const QString& deviceGuid,
                                                   double& total)
{
    if (!Known(type)) {
        Critical("GetCurrentTotalValues() failed to find path for group");
        return false;
    }
    const std::optional<double> value = ReadNumber(model, deviceGuid, type == 0 ? TotalGainPath : TotalDelayPath);
    if (!value) {
        Critical("GetCurrentTotalValues() failed to read total value");
        return false;
    }
    total = *value;
    return true;
}

std::optional<ContributionGroupUtils::Limits> ContributionGroupUtils::GetTotalValueLimits(int32_t type)
{
    if (!Known(type)) {
        Critical("GetTotalValueLimits() failed for group type");
        return std::nullopt;
    }
    // A hair wider than the nominal range, so that a total of exactly 20 dB or 2000 ms passes.
    return type == 0 ? Limits{-100.001, 20.001} : Limits{-0.001, 2000.001};
}

// `change` and `currentTotal` must be in the primary unit, as the limits are.
bool ContributionGroupUtils::ValueChangeWouldExceedLimits(int32_t type, double change, double currentTotal)
{
    const std::optional<Limits> limits = GetTotalValueLimits(type);
    if (!limits) {
        Critical("ValueChangeWouldExceedLimits() failed to get limits");
        return false;
    }
    const double total = currentTotal + change;
    // Only the limit in the direction of the change is tested, so a total already out of range can
    // be brought back: 25 dB lowered by 1 is accepted. From 19.5 dB, adding 0.5 passes and adding
    // 0.6 exceeds.
    return change > 0 ? total > limits->maximum : total < limits->minimum;
}

bool ContributionGroupUtils::ValueChangeWouldExceedLimits(int32_t type, IModelInterface* model,
                                                          const QString& deviceGuid, double change)
{
    double total = 0;
    // With no readable total the answer is false, the same as for a change within limits; only the
    // log tells them apart.
    if (!GetCurrentTotalValues(type, model, deviceGuid, total))
        return false;
    return ValueChangeWouldExceedLimits(type, change, total);
}
