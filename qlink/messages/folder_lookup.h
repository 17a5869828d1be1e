#pragma once

#include "messages/folder_navigation_messages.h"
#include "messages/multi_set_get_worker.h"
#include "messages/object_param_container.h"
#include "qlink_export.h"

#include <string>
#include <vector>

namespace Quenta {

// Moves values between a tree of values and a multi-value message. Static helpers, no state;
// the caller owns both sides and uses them from one thread.
class QLINK_API FolderLookup {
public:
    // One entry per FormatValuePair of the tree (paths, then names, in ascending order). The
    // bool has no effect: the message's own kind decides what its entries mean.
    static void ProcessObjectsIntoWorkerMessage(bool isSet, MultiSetGetWorker& message, ObjectParamContainer& tree);
    // One ContainerFormatValue per group of the message's entries, named by their "name",
    // appended to the tree (also when it stays empty); values are taken over with `withValues`,
    // else each value is the empty text.
    static void BuildObjects(const MultiSetGetWorker::Entries& entries, ObjectParamContainer& tree, bool withValues);
    // The same for the folder listings, each parameter named by its entry's "path"; an entry
    // with an error keeps its value entry and carries the error.
    static void BuildObjects(const ListFolder::Entries& entries, ObjectParamContainer& tree, bool withValues);
    static void BuildObjects(const RecurseFolder::Entries& entries, ObjectParamContainer& tree, bool withValues);
    static void BuildObjects(const std::map<std::string, std::vector<const NavigateFolder*>>& entries,
                             ObjectParamContainer& tree);

private:
    // One entry message into the set: its name from `nameParam` (skipped without one), its
    // format ("variant" and marked as not given when absent), its value and its error. With
    // `errorOnlyEntries`, an entry with an error and no format becomes an error entry. The
    // folder navigation forms (names from "path") can share it, without error-only entries.
    static void AddEntry(ContainerFormatValue& set, const Message& entry, Param nameParam, bool withValues,
                         bool errorOnlyEntries);
    static void ProcessFormatStringsForParam(bool isSet, MultiSetGetWorker& message, ContainerFormatValue& set,
                                             const std::vector<std::string>& names, const char* objectPath);
};

} // namespace Quenta
