#pragma once

#include <string>
#include <vector>

namespace Veyra {

// One entry of a value list: reads fill `value`, writes take it. `formatName` is one of the value
// format names ("number", "norm", "string", "default", "variant", any letter case). Shared by the
// model interface's bulk reads and writes and the model client, which serves them.
struct ParameterRequest {
    std::string formatName;
    std::string value;
    std::string path;
};

using ParameterRequests = std::vector<ParameterRequest>;

} // namespace Veyra
