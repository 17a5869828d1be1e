#include "FileManagement/catalogevents.h"

#include "FormatLogMessage.h"
#include "HLogger.h"

namespace CatalogEvents {

CatalogEventRaiser DefaultRaiser()
{
    // The control API server is not part of this build yet: the event is logged instead.
    return [](int code, const std::map<std::string, std::string>& values) {
        std::string text;
        for (const auto& [placeholder, value] : values)
            text += placeholder + "=" + value + " ";
        TAVRIN_LOG(Warning, "CatalogEvents::DefaultRaiser",
                   TavrinShared::FormatLogMessage("Catalogue event {} {}", code, text));
    };
}

} // namespace CatalogEvents
