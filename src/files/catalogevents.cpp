#include "catalogevents.h"

#include "controlapi/controlapiserver.h"

namespace CatalogEvents {

CatalogEventRaiser ServerRaiser(ControlApiServer& server)
{
    // Raising is allowed from any thread.
    return [&server](int code, const std::map<std::string, std::string>& values) {
        server.RaiseCatalogEvent(code, values);
    };
}

} // namespace CatalogEvents
