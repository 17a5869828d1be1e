#pragma once

#include <QString>

#include <cstdint>

class ParameterService;

// Classifies a system group by its type and what its positions hold, from the group's entries in
// the venue model. Stateless; it reads through the parameter service it is handed, so it runs on the
// thread that processes control API requests.
namespace SystemGroupConfigUtil {

// The configuration values, as the venue schema's "configuration" enumeration names them.
enum Configuration : int32_t {
    Mains = 0,
    Mixed = 1,
    SubsSuspended = 2,
    SubsDistSingleRow = 3,
    SubsDist = 4,
    PointSource = 5,
    Invalid = 6,
};

// 0 to 6; every missing or inconsistent input gives Invalid and a warning.
int32_t InspectConfiguration(ParameterService& parameters, const QString& systemGroupId);

} // namespace SystemGroupConfigUtil
