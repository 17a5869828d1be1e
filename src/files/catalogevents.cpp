#include "catalogevents.h"

#include "controlapi/controlapiserver.h"

namespace CatalogEvents {

CatalogEventRaiser DefaultRaiser()
{
    // The server is made on the main thread at start-up; raising is allowed from any thread.
    return [](int code, const std::map<std::string, std::string>& values) {
        ControlApiServer::GetInstance().RaiseCatalogEvent(code, values);
    };
}

} // namespace CatalogEvents
