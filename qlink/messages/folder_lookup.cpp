#include "messages/folder_lookup.h"

namespace Quenta {

void FolderLookup::ProcessObjectsIntoWorkerMessage(bool, MultiSetGetWorker& message, ObjectParamContainer& tree)
{
    for (const auto& [path, containers] : tree.objects) {
        for (const auto& container : containers) {
            for (const auto& [name, pairs] : container.parameters) {
                for (const auto& pair : pairs) {
                    message.AddValue(path.c_str(), path.c_str(), name.c_str(), pair.value,
                                     pair.defaultFormat ? nullptr : pair.format.c_str(), pair.type.c_str(),
                                     pair.error.empty() ? nullptr : pair.error.c_str(), pair.isFlags, pair.readable);
                }
            }
        }
    }
}

void FolderLookup::BuildObjects(const MultiSetGetWorker::Entries& values, ObjectParamContainer& tree, bool takeValues)
{
    for (const auto& [group, entries] : values) {
        ContainerFormatValue container;
        for (const auto& entry : entries) {
            const char* name = entry->GetParameter(PARAM_NAME);
            if (!name)
                continue;
            const std::string nameText = name;
            const char* formatText = entry->GetParameter(PARAM_FORMAT);
            const std::string format = formatText ? formatText : "variant";
            std::string error;
            const bool hasError = entry->GetIsError(error);
            if (formatText || !hasError) {
                Json::Value value("");
                if (takeValues)
                    entry->GetJsonParameter(value, PARAM_VALUE);
                container.AddContainer(nameText, value, format.c_str(), false, formatText == nullptr);
                if (hasError)
                    container.SetError(nameText, format, error);
            } else {
                container.AddErrorContainer(nameText, error);
            }
        }
        tree.AddContainers(group, container);
    }
}

} // namespace Quenta
