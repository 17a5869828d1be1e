#pragma once

#include "messages/multi_set_get_worker.h"
#include "messages/object_param_container.h"

namespace Quenta {

// Moves values between a tree of values and a multi-value message. Static helpers, no state;
// the caller owns both sides and uses them from one thread.
class FolderLookup {
public:
    // One entry per FormatValuePair of the tree (paths, then names, in ascending order). The
    // bool has no effect.
    static void ProcessObjectsIntoWorkerMessage(bool unused, MultiSetGetWorker& message, ObjectParamContainer& tree);
    // One ContainerFormatValue per group of the message's entries, appended to the tree; values
    // are taken over when `takeValues` is set, else each value is the empty text.
    static void BuildObjects(const MultiSetGetWorker::Entries& values, ObjectParamContainer& tree, bool takeValues);
};

} // namespace Quenta
