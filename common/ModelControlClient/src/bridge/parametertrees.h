#pragma once

#include "bridge/publishedvalues.h"
#include "records/parameterrequest.h"

#include "qlink/messages/object_param_container.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// The value trees the bridge sends to devices and reads back from them: the request tree of a
// value list, the full path and text of each value received, and the filter on what devices push
// unasked. No state.
// Threads: any thread.
class ParameterTrees {
public:
    // The request tree of a value list: every path under "/" without its leading "/".
    static Quenta::ObjectParamContainer RequestTree(const ParameterRequests& requests);
    // A tree of one value under "/" (a bump's answer).
    static Quenta::ObjectParamContainer ValueTree(const std::string& path, const std::string& value,
                                                  const char* formatName);
    // The text form of a received value.
    static std::string ValueText(const Json::Value& value);
    // The full path of a parameter under an object path.
    static std::string FullPath(const std::string& objectPath, const std::string& name);
    // Calls visit(full path, pair) for every pair of the tree, in the tree's order.
    template <typename Visit>
    static void ForEachPair(const Quenta::ObjectParamContainer& tree, Visit&& visit)
    {
        for (const auto& [objectPath, sets] : tree.objects)
            for (const auto& set : sets)
                for (const auto& [name, pairs] : set.parameters)
                    for (const auto& pair : pairs)
                        visit(FullPath(objectPath, name), pair);
    }
    // "<path>: <error>" of the first pair that carries an error (a device's refusal of that
    // entry), empty when none does.
    static std::string FirstError(const Quenta::ObjectParamContainer& tree);
    // The pairs of the tree in the format of that code (format names in any letter case; an
    // empty one is the default, "string"); objects left without pairs are left out.
    static Quenta::ObjectParamContainer OfFormat(const Quenta::ObjectParamContainer& tree, std::uint32_t code);
    // What of a pushed tree the program follows: no user PEQ, and of the user gain and delay only
    // the delay's switch and ambient temperature; values as PublishedText gives them, objects in
    // path order and each object's values in name order.
    static PublishedValues FilterPublished(const Quenta::ObjectParamContainer& tree);
    // The text a pushed value is followed by: its text typed by the format and written again (a
    // numeric format's "3.0" is "3"), as a tree of the texts would hand it on.
    static std::string PublishedText(const Json::Value& value, const std::string& format);
    // The paths followed for a matched device that is not online yet.
    static bool IsMatchedSubscribedPath(const std::string& path);
    // The polled paths that a subscription among `subscribed` takes in through a folder ("/" takes
    // in every path) and that no subscription of `named` names itself, each in the format of the
    // first folder that takes it in: the device is asked not to publish them, for their values
    // come by poll (a path someone follows on its own stays subscribed).
    static ParameterRequests PolledLeftOut(const ParameterRequests& subscribed, const std::vector<std::string>& polled,
                                           const ParameterRequests& named);
};

} // namespace Veyra
