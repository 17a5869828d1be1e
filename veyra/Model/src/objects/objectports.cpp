#include "objects/objectports.h"

namespace Veyra {

std::optional<std::size_t> ObjectPorts::find(const std::vector<ModelObjectPort>& ports, const std::string& name)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name)
            return i;
    return std::nullopt;
}

} // namespace Veyra
