#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class ActionGroupBinding;
class IModelInterface;

// The contribution group kinds; the numbers are the codes requests and rules use.
enum class ContributionGroupType : int32_t { GAIN = 0, DELAY_MS = 1, DELAY_METERS = 2, DELAY_FEET = 3 };

// Units, paths and total limits of the gain and delay contributions of a loudspeaker. Stateless;
// device reads go through the model interface the caller hands in (a binding's own), and a null one
// reads nothing. Messages go to the Qt critical log.
// A device text without a number raises std::invalid_argument, one out of range std::out_of_range.
namespace ContributionGroupUtils {

struct Limits {
    double minimum = 0;
    double maximum = 0;
};

// The device's value read as a number; nothing when it cannot be read.
std::optional<double> ReadNumber(IModelInterface* model, const QString& guid, const QString& path);
// The type named by a "contribution_group_type" option text, or nothing.
std::optional<int32_t> TypeFromName(const QString& name);

bool IsCurrentUnitPrimary(int32_t type);
// Distance per millisecond at the device's ambient temperature; 0 when it cannot be read.
double GetSpeedOfSoundForDevice(int32_t type, IModelInterface* model, const QString& deviceGuid);
// Nothing when a distance is to be converted and the device's temperature cannot be read, so that
// no infinite value reaches a device.
std::optional<double> GetValueInPrimaryUnit(int32_t type, double value, IModelInterface* model,
                                            const QString& deviceGuid, bool round);
std::optional<double> GetPrimaryUnitValueInCurrentUnit(int32_t type, double value, IModelInterface* model,
                                                       const QString& deviceGuid, bool round);
double GetValueRoundedForParameterPrecision(int32_t type, double value);
QString GetBindingPathInPrimaryUnit(int32_t type, const ActionGroupBinding& binding);
double GetBindingValueInPrimaryUnit(int32_t type, const ActionGroupBinding& binding);
QString GetValuePathFromEnablePath(int32_t type, const QString& enablePath);
bool IsBindingParameterEnabled(int32_t type, const ActionGroupBinding& binding);
bool GetCurrentTotalValues(int32_t type, IModelInterface* model, const QString& deviceGuid, double& total);
std::optional<Limits> GetTotalValueLimits(int32_t type);
bool ValueChangeWouldExceedLimits(int32_t type, double change, double currentTotal);
bool ValueChangeWouldExceedLimits(int32_t type, IModelInterface* model, const QString& deviceGuid, double change);

} // namespace ContributionGroupUtils
