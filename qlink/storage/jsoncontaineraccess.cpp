/*
 * Carries out container requests by turning each path and name into a full path and calling the
 * storage for it. A read may first expand names that stand for subtrees, which adds sets to the
 * same container; the results are then written into the entries in place. Reads and writes share
 * RecordOutcome, so both report type, readability and errors in the same way. One failing entry
 * does not stop the others.
 */
#include "storage/jsoncontaineraccess.h"

#include "messages/container_format_value.h"
#include "messages/format_value_pair.h"
#include "messages/object_param_container.h"
#include "messages/param_path.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Quenta {

namespace {
// The text follows the value, not how it was written: 3.0 is "integer" because isInt accepts whole
// reals, while 3000000000 does not fit an int and is "float". Null, arrays and objects fall
// through to "string".
std::string TypeOf(const Json::Value& value)
{
    if (value.isBool())
        return "boolean";
    if (value.isNumeric())
        return value.isInt() ? "integer" : "float";
    return "string";
}

bool HoldsNul(const std::string& path)
{
    return path.find('\0') != std::string::npos;
}

bool IsListPath(const std::string& objectPath)
{
    // Only the last element counts, so "/a/.flags" is a list path and "/a/.flags/b" is not.
    const std::string last = SplitLastElement(objectPath).last;
    return last == ".flags" || last == ".enums";
}

// Records in the entry what reading its value answered: what kind of value it is when it was
// read, that it cannot be read when the path is write-only or locked, else the status text.
void RecordOutcome(const JsonContainerAccess::Tree& tree, FormatValuePair& entry, IStorage::STATUS status,
                   const std::string& full, bool markFlags)
{
    if (status == IStorage::PathOk) {
        // PathOk alone does not mean readable: the lock is asked of the tree separately.
        if (tree.isLocked(full))
            entry.readable = false;
        if (markFlags)
            entry.isFlags = tree.isList(full);
        // Must run after the storage call, since that call fills entry.value.
        entry.type = TypeOf(entry.value);
    } else if (status == IStorage::PathWriteonly || status == IStorage::PathLocked) {
        entry.readable = false;
    } else {
        entry.error = StorageStatusText(status);
    }
}
} // namespace

// Only a reference is kept, so the storage must outlive this object. JsonModel passes itself from
// its own constructor, so nothing may be called on the storage here.
JsonContainerAccess::JsonContainerAccess(IStorage& storage, Tree tree) : _storage(storage), _tree(std::move(tree)) {}

void JsonContainerAccess::FillRecursively(ObjectParamContainer& container)
{
    // Work from a list taken up front: filling adds sets to the container as it goes.
    std::vector<std::tuple<std::string, size_t, std::string>> work;
    // Notes keys and positions instead of references, because sets added later may move the ones
    // already there.
    for (const auto& [path, sets] : container.objects)
        for (size_t i = 0; i < sets.size(); ++i)
            for (const auto& entry : sets[i].parameters)
                work.emplace_back(path, i, entry.first);

    for (const auto& [path, index, name] : work) {
        // A copy, because the container is changed below while these entries are still needed.
        const std::vector<FormatValuePair> requested = container.objects[path][index].parameters[name];
        // The name "/" stands for the root of the tree, whatever path it was listed under.
        const std::string base = name == "/" ? std::string("/") : JoinFullPath(path, name);
        const std::vector<std::string> children = _tree.parametersBelow(base);
        for (const std::string& child : children) {
            // For path "/a" and name "b", a parameter "/a/b/c" is added under path "/a/b" with the
            // name "c".
            const PathSplit split = SplitLastElement(child);
            ContainerFormatValue set;
            for (const FormatValuePair& entry : requested) {
                // Takes over how the value was asked for, with an empty value for the read to
                // fill.
                FormatValuePair wanted(entry.format, std::string(), Json::Value(), entry.isFlags);
                wanted.defaultFormat = entry.defaultFormat;
                set.parameters[split.last].push_back(wanted);
            }
            if (_tree.isObject(split.rest))
                set.SetObject(true);
            container.AddContainers(split.rest, set);
        }
        // A name with nothing below it is a parameter itself and stays to be read.
        if (!children.empty() && name != "/")
            container.objects[path][index].RemoveContainer(name);
    }
}

void JsonContainerAccess::GetObjectsParameters(ObjectParamContainer& container, bool fill)
{
    // Expansion comes first, so that the loop below also reads the parameters it adds.
    if (fill)
        FillRecursively(container);
    IStorage& self = _storage;
    for (auto& [path, sets] : container.objects) {
        const bool listPath = IsListPath(path);
        for (ContainerFormatValue& set : sets) {
            for (auto& [name, entries] : set.parameters) {
                // A "/" entry survives the expansion and names no parameter itself, so it is
                // passed over.
                if (name == "/")
                    continue;
                const std::string full = JoinFullPath(path, name);
                for (FormatValuePair& entry : entries) {
                    IStorage::STATUS status;
                    try {
                        // A NUL would cut the path short as a C string and name another node.
                        status = HoldsNul(full)
                                     ? IStorage::InvalidPath
                                     : self.GetValueForPath(full.c_str(),
                                                            entry.format.empty() ? nullptr : entry.format.c_str(),
                                                            entry.value);
                    } catch (const std::exception&) {
                        // A value without the asked form is refused like any out-of-range value.
                        status = IStorage::ValueOutOfRange;
                    }
                    RecordOutcome(_tree, entry, status, full, !listPath && name != ".scale");
                }
            }
        }
    }
}

void JsonContainerAccess::SetObjectsParameters(ObjectParamContainer& container)
{
    IStorage& self = _storage;
    for (auto& [path, sets] : container.objects) {
        const bool listPath = IsListPath(path);
        for (ContainerFormatValue& set : sets) {
            for (auto& [name, entries] : set.parameters) {
                const std::string full = JoinFullPath(path, name);
                for (FormatValuePair& entry : entries) {
                    const char* format = entry.format.empty() ? nullptr : entry.format.c_str();
                    IStorage::STATUS status;
                    try {
                        // The last argument asks the storage to enforce access rules.
                        status = HoldsNul(full) ? IStorage::InvalidPath
                                                : self.SetValueForPath(full.c_str(), format, entry.value, true);
                        // Read back only after a successful write, so the entry shows what the
                        // storage now holds; after a refusal it goes on to record the status.
                        if (status == IStorage::PathOk)
                            status = self.GetValueForPath(full.c_str(), format, entry.value);
                    } catch (const std::exception&) {
                        status = IStorage::ValueOutOfRange;
                    }
                    RecordOutcome(_tree, entry, status, full, !listPath);
                }
            }
        }
    }
}

} // namespace Quenta
