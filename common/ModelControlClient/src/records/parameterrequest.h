#pragma once

#include <string>
#include <vector>

namespace Veyra {

// One entry of a value list: reads fill `value`, writes take it. `formatName` is one of the value
// format names ("number", "norm", "string", "default", "variant", any letter case).
struct ParameterRequest {
    std::string formatName;
    std::string value;
    std::string path;
};

using ParameterRequests = std::vector<ParameterRequest>;

} // namespace Veyra
