#include "messages/folder_lookup.h"

#include <utility>

namespace Quenta {

namespace {

// One entry (a message or a value entry) into the set; see FolderLookup::AddEntry.
template <class Entry>
void AddEntryOf(ContainerFormatValue& set, const Entry& entry, Param nameParam, bool withValues, bool errorOnlyEntries)
{
    const char* nameText = entry.GetParameter(nameParam);
    if (!nameText)
        return;
    const std::string name = nameText;
    const char* formatText = entry.GetParameter(PARAM_FORMAT);
    const std::string format = formatText ? formatText : "variant";
    std::string error;
    const bool hasError = entry.GetIsError(error);
    if (errorOnlyEntries && !formatText && hasError) {
        set.AddErrorContainer(name, error);
        return;
    }
    if (withValues) {
        Json::Value value;
        entry.GetJsonParameter(value, PARAM_VALUE);
        set.AddContainer(name, value, format.c_str(), false, formatText == nullptr);
    } else {
        set.AddContainer(name, std::string(), format.c_str(), false, formatText == nullptr);
    }
    if (hasError)
        set.SetError(name, format, error);
}

} // namespace

void FolderLookup::ProcessObjectsIntoWorkerMessage(bool isSet, MultiSetGetWorker& message, ObjectParamContainer& tree)
{
    for (auto& [path, sets] : tree.objects)
        for (ContainerFormatValue& set : sets)
            ProcessFormatStringsForParam(isSet, message, set, set.GetContainerNames(), path.c_str());
}

void FolderLookup::ProcessFormatStringsForParam(bool, MultiSetGetWorker& message, ContainerFormatValue& set,
                                                const std::vector<std::string>& names, const char* objectPath)
{
    for (const std::string& name : names) {
        const std::vector<FormatValuePair>* pairs = set.GetContainer(name);
        if (!pairs)
            continue;
        for (const FormatValuePair& pair : *pairs) {
            message.AddValue(objectPath, objectPath, name.c_str(), pair.value,
                             pair.defaultFormat ? nullptr : pair.format.c_str(), pair.type.c_str(),
                             pair.error.empty() ? nullptr : pair.error.c_str(), pair.isFlags, pair.readable);
        }
    }
}

void FolderLookup::BuildObjects(const MultiSetGetWorker::Entries& entries, ObjectParamContainer& tree, bool withValues)
{
    for (const auto& [group, list] : entries) {
        ContainerFormatValue set;
        for (const auto& entry : list)
            AddEntryOf(set, *entry, PARAM_NAME, withValues, true);
        tree.AddContainers(group, std::move(set));
    }
}

namespace {
template <class Entries, class Add>
void BuildFolderObjects(const Entries& entries, ObjectParamContainer& tree, Add add)
{
    for (const auto& [group, list] : entries) {
        ContainerFormatValue set;
        for (const auto& entry : list)
            add(set, *entry);
        tree.AddContainers(group, std::move(set));
    }
}
} // namespace

void FolderLookup::BuildObjects(const ListFolder::Entries& entries, ObjectParamContainer& tree, bool withValues)
{
    BuildFolderObjects(entries, tree, [&](ContainerFormatValue& set, const Message& entry) {
        AddEntry(set, entry, PARAM_PATH, withValues, false);
    });
}

void FolderLookup::BuildObjects(const RecurseFolder::Entries& entries, ObjectParamContainer& tree, bool withValues)
{
    BuildFolderObjects(entries, tree, [&](ContainerFormatValue& set, const Message& entry) {
        AddEntry(set, entry, PARAM_PATH, withValues, false);
    });
}

void FolderLookup::BuildObjects(const std::map<std::string, std::vector<const NavigateFolder*>>& entries,
                                ObjectParamContainer& tree)
{
    BuildFolderObjects(entries, tree, [&](ContainerFormatValue& set, const Message& entry) {
        AddEntry(set, entry, PARAM_PATH, true, false);
    });
}

void FolderLookup::AddEntry(ContainerFormatValue& set, const Message& entry, Param nameParam, bool withValues,
                            bool errorOnlyEntries)
{
    AddEntryOf(set, entry, nameParam, withValues, errorOnlyEntries);
}

} // namespace Quenta
