/*
 * Keeps a JSON document in memory as the configuration tree and answers path queries on it. Both
 * constructors go through Load, which sets up the container and event helpers, parses the text,
 * expands array prototypes and then attaches the preset store. Lookups go through valueForPath,
 * which returns a reference into the tree or to one shared null value. Since each lookup resets
 * that shared value, calls on the document must not overlap. If loading fails the tree is empty
 * and presets are refused, but events can still be stored.
 */
#include "storage/jsonmodel.h"

#include "services/isubscriptionservice.h"

#include "storage/jsoncontaineraccess.h"
#include "storage/jsonmodel_paths.h"
#include "storage/presetsimpl.h"
#include "util/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <utility>

namespace Quenta {

using namespace jsonmodel;

namespace {
// Removes the stored values of write-only nodes (and of everything below one) from a copy.
void WithoutSecrets(Json::Value& node, bool inside)
{
    if (!node.isObject())
        return;
    // Once set, the mark passes down to every level: with ".access" "wo" on a node, a child's
    // ".value" goes too, even if the child has no ".access" of its own.
    inside = inside || MemberText(node, ".access") == "wo";
    if (inside) {
        node.removeMember(".value");
        node.removeMember(".default");
    }
    for (const std::string& name : node.getMemberNames())
        WithoutSecrets(node[name], inside);
}

// Pairs a flag's text in a ".flags" list with its bit in the number GetFlagInt builds.
struct FlagName {
    const char* name;
    int bit;
};
// Each flag has a bit of its own, so they combine freely: "nsub" with "lock" gives 0x001 | 0x200 =
// 0x201.
const FlagName kFlags[] = {
    {"nsub", 0x001}, {"nsyn", 0x002}, {"nvo", 0x004},    {"nsip", 0x008}, {"uni", 0x010},  {"std", 0x020},
    {"met", 0x040},  {"dis", 0x080},  {"atomic", 0x100}, {"lock", 0x200}, {"poll", 0x400},
};
// This and kLock repeat the table's bits for "nsub" and "lock" and must change with them.
constexpr int kNoSub = 0x001;
constexpr int kLock = 0x200;

// A preset call on the store, or a refusal where the model has none.
template <class Call>
bool WithPresets(PresetsImpl* presets, std::string& result, Call call)
{
    // There is no store after a failed load, so every preset call ends here with a text for the
    // caller.
    if (!presets) {
        result = "No preset store";
        return false;
    }
    return call(*presets);
}
} // namespace

JsonModel::JsonModel(std::istream& in)
{
    // The lambda holds the stream by reference, which is fine because Load runs it before
    // returning.
    Load(
        [&in](Json::Value& root, std::string& errors) {
            Json::CharReaderBuilder builder;
            return Json::parseFromStream(builder, in, &root, &errors);
        },
        "QN6001E JsonModel error");
}

JsonModel::JsonModel(const std::string& text)
{
    // Read in place: a document is large, and a copy of it is one more allocation to fail.
    Load(
        [&text](Json::Value& root, std::string& errors) {
            Json::CharReaderBuilder builder;
            const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        },
        "QN6000E JsonModel error");
}

// The two constructors differ only in the parse step and the error code they pass in.
void JsonModel::Load(const std::function<bool(Json::Value&, std::string&)>& parse, const char* errorCode)
{
    SetLogModuleName("JMOD");
    IStorage& self = *this;
    // Made before parsing, so container calls work on an empty model too. The lambdas look at the
    // tree when called, not now, and therefore see whatever it holds by then.
    _containers = std::make_unique<JsonContainerAccess>(
        self, JsonContainerAccess::Tree{
                  [this](const std::string& path) { return GetChildren(path); },
                  [this](const std::string& path) { return getKind(valueForPath(path)) == Object; },
                  [this](const std::string& path) { return (GetFlagInt(valueForPath(path)) & kLock) != 0; },
                  [this](const std::string& path) { return valueForPath(path).isArray(); },
              });
    // Made absolute once, so a later change of the working directory does not move the file. If
    // the directory cannot be determined, the relative name is used.
    std::error_code noFolder;
    std::filesystem::path eventFile = std::filesystem::absolute("event.log", noFolder);
    if (noFolder)
        eventFile = "event.log";
    _events = std::make_unique<JsonEventLog>(std::move(eventFile));
    try {
        std::string errors;
        // A parse failure becomes an exception, so that it shares the single cleanup path below
        // with every other failure.
        if (!parse(_root, errors))
            throw Json::RuntimeError(errors);
        // A stored document with a badly typed ".size" or ".static" fails like a malformed one.
        CreateJsonTree(_root);
        // The store gets a pointer to the tree, so it is created only once the tree is parsed and
        // expanded.
        _presets = std::make_shared<PresetsImpl>(&_root, this);
        // The result is not needed here: false also covers a file that does not exist yet.
        _events->Load();
    } catch (const std::exception& e) {
        // Whatever the document makes fail, the JSON library's errors or an allocation it
        // cannot get, it fails like a malformed one: the model is empty, nothing is thrown.
        _root = Json::Value();
        _presets.reset();
        LogAtLevelWithText(Quenta::LogLevel::Error, errorCode, e.what());
        // The event file stays as it is: its records are written back untouched at the end.
        _events->KeepFileUnread();
    }
}

// Defined here, where the helper classes are complete types, as unique_ptr needs in order to
// delete them.
JsonModel::~JsonModel() = default;

void JsonModel::FillRecursively(ObjectParamContainer& container)
{
    _containers->FillRecursively(container);
}

void JsonModel::GetObjectsParameters(ObjectParamContainer& container, bool fill)
{
    _containers->GetObjectsParameters(container, fill);
}

void JsonModel::SetObjectsParameters(ObjectParamContainer& container)
{
    _containers->SetObjectsParameters(container);
}

bool JsonModel::StoreEvent(const std::string& json)
{
    return _events->Store(json);
}

bool JsonModel::StoreEvent(LOGROW& row)
{
    return _events->Store(row);
}

bool JsonModel::RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events)
{
    return _events->Retrieve(seqno, priority, events);
}

std::string JsonModel::ConvertJsonValueToString(const Json::Value& value)
{
    // Strings come back without quotes or newline, while the number 5 comes back as its JSON text
    // with a newline added.
    if (value.isString())
        return value.asString();
    return CompactJson(value) + "\n";
}

double JsonModel::stod(const std::string& text)
{
    return TextToDouble(text.c_str());
}

Json::Value& JsonModel::valueForPath(const std::string& path)
{
    // Reset on every call, because callers get a writable reference and may have changed it. A
    // reference to it from an earlier lookup is reset as well.
    _missing = Json::Value();
    Json::Value* node = &_root;
    for (const std::string& element : SplitPath(path)) {
        // Stepping into a plain value names nothing, like a member that is not there.
        if (!node->isObject())
            return _missing;
        // find leaves the tree unchanged where operator[] would insert the missing member. The
        // cast is allowed because the node belongs to the non-const _root. Passing both ends
        // compares the whole element, even one holding a NUL.
        Json::Value* next = const_cast<Json::Value*>(
            static_cast<const Json::Value*>(node)->find(element.data(), element.data() + element.size()));
        if (!next)
            return _missing;
        node = next;
    }
    // A path without elements ends up here at once and names the root.
    return *node;
}

bool JsonModel::IsInsideWriteOnly(const std::string& path)
{
    const std::vector<std::string> elements = SplitPath(path);
    const Json::Value* node = &_root;
    // Stops before the last element: for "/a/b/c" it looks at a and b, and the callers check c
    // themselves. Writing i + 1 keeps the comparison right when there are no elements, where
    // size() - 1 would wrap.
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!node->isObject())
            return false;
        node = node->find(elements[i].data(), elements[i].data() + elements[i].size());
        if (!node)
            return false;
        if (MemberText(*node, ".access") == "wo")
            return true;
    }
    return false;
}

JsonModel::Type JsonModel::getKind(const Json::Value& node)
{
    // A bare string has no ".kind" member, yet the recursive listing counts it as a parameter.
    if (node.isString())
        return PlainString;
    if (!node.isObject())
        return None;
    const std::string kind = MemberText(node, ".kind");
    if (kind == "obj")
        return Object;
    if (kind == "param")
        return Parameter;
    if (kind == "array")
        return Array;
    return None;
}

int JsonModel::GetFlagInt(const Json::Value& node) const
{
    const Json::Value* list = nullptr;
    // The second pointer marks the end of the key, which is six characters long.
    if (node.isObject())
        list = node.find(".flags", ".flags" + 6);
    else if (node.isArray())
        list = &node;
    if (!list || !(list->isArray() || list->isObject()))
        return 0;
    int flags = 0;
    for (const Json::Value& element : *list) {
        std::string text;
        // An element with no text form is written as JSON, so that the log below can still show
        // it.
        if (!JsonToText(element, text))
            text = CompactJson(element);
        bool known = false;
        for (const auto& flag : kFlags) {
            if (text == flag.name) {
                flags |= flag.bit;
                known = true;
                break;
            }
        }
        // An unknown flag is logged and adds no bit; the remaining flags still count.
        if (!known)
            LogAtLevelWithText(Quenta::LogLevel::Error, "QN6005E .flags: unknown flag:", text);
    }
    return flags;
}

bool JsonModel::isNoSub(const Json::Value& node) const
{
    return (GetFlagInt(node) & kNoSub) != 0;
}

std::vector<std::string> JsonModel::GetChildren(const std::string& path)
{
    std::vector<std::string> children;
    // Stays valid through the recursion below: past the check it is an object in the tree, not the
    // shared null value that nested lookups reset.
    const Json::Value& node = valueForPath(path);
    if (!node.isObject() || node.empty())
        return children;
    for (const std::string& name : node.getMemberNames()) {
        // Names starting with a dot are attributes of the node, such as ".kind" and ".flags", not
        // children.
        if (!name.empty() && name[0] == '.')
            continue;
        const std::string child = JoinPath(path, name);
        // Objects and arrays contribute what lies below them but not their own path. A child of no
        // known kind is left out together with everything under it.
        switch (getKind(node[name])) {
        case Object:
        case Array: {
            auto below = GetChildren(child);
            children.insert(children.end(), below.begin(), below.end());
            break;
        }
        case Parameter:
        case PlainString:
            children.push_back(child);
            break;
        case None:
            break;
        }
    }
    return children;
}

std::vector<std::string> JsonModel::GetImmediateChildren(const std::string& path)
{
    std::vector<std::string> children;
    const Json::Value& node = valueForPath(path);
    if (!node.isObject() || node.empty())
        return children;
    for (const std::string& name : node.getMemberNames()) {
        if (!name.empty() && name[0] == '.')
            continue;
        const Type kind = getKind(node[name]);
        // Unlike GetChildren, this lists objects and arrays themselves and leaves out bare
        // strings.
        if (kind == Object || kind == Parameter || kind == Array)
            children.push_back(JoinPath(path, name));
    }
    return children;
}

namespace {
// The JSON values of a subtree, itself included.
uint64_t CountNodes(const Json::Value& node)
{
    // Starts at 1 for the node itself: {"a":1,"b":[2,3]} counts 5, one for the object, one for a
    // and three for b.
    uint64_t count = 1;
    if (node.isObject() || node.isArray())
        for (const auto& child : node)
            count += CountNodes(child);
    return count;
}
} // namespace

bool JsonModel::CreateJsonTree(Json::Value& node)
{
    // One allowance for the whole document, passed by reference so that nested arrays draw on the
    // same remainder.
    uint64_t budget = kMaxExpandedNodes;
    return CreateJsonTree(node, budget);
}

bool JsonModel::CreateJsonTree(Json::Value& node, uint64_t& budget)
{
    if (!node.isObject() || node.empty())
        return true;
    // Members are walked in name order while elements are added; the object's map keeps
    // iterators valid on insertion, so new elements (digits sort after ".kind") are visited too.
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string name = it.name();
        if (name == ".kind" && it->isString() && it->asString() == "array") {
            if (!node.isMember(".size")) {
                LogAtLevel(Quenta::LogLevel::Warning, "QN6004W Missing .prototype or .size member");
                return false;
            }
            // Elements are numbered from 1, so size 3 makes "1", "2" and "3"; zero or a negative
            // size makes none.
            const int size = node[".size"].asInt();
            const bool isStatic = node.isMember(".static") ? node[".static"].asBool() : false;
            const bool hasPrototype = node.isMember(".prototype");
            // A document is outside input: sizes, and sizes nested in prototypes, multiply. What
            // the expansion adds is counted before it is made, across the whole document.
            const uint64_t perElement = hasPrototype ? CountNodes(node[".prototype"]) : 0;
            for (int i = 1; hasPrototype && i <= size; ++i) {
                const std::string element = std::to_string(i);
                // A static array keeps the elements the document already has, at no cost to the
                // budget. In other arrays they are replaced by a fresh copy of the prototype.
                if (isStatic && node.isMember(element))
                    continue;
                // Compared before subtracting, because the unsigned budget would wrap around. With
                // 4 values per element, 10 left pays for two elements, and the third throws with 2
                // left.
                if (perElement > budget)
                    throw Json::RuntimeError("Array expansion exceeds " + std::to_string(kMaxExpandedNodes) +
                                             " values at element " + element);
                budget -= perElement;
                node[element] = node[".prototype"];
            }
        }
        // The prototype stays as written. Arrays nested in it are expanded inside each copy, where
        // their values count against the budget.
        if (name != ".prototype")
            CreateJsonTree(*it, budget);
    }
    return true;
}

std::ostream& JsonModel::Stream(std::ostream& out)
{
    // Works on a copy, so that stripping the write-only values leaves the tree itself intact.
    Json::Value shown = _root;
    WithoutSecrets(shown, false);
    Json::StyledStreamWriter writer("    ");
    writer.write(out, shown);
    out.flush();
    return out;
}

void JsonModel::SetStorageEventHandler(ISubscriptionService* service)
{
    // Kept as a plain pointer and not owned; null switches the change calls below off.
    _subscriptionService = service;
}

void JsonModel::BeginChanges()
{
    if (_subscriptionService)
        _subscriptionService->BeginChanges();
}

void JsonModel::EndChanges()
{
    if (_subscriptionService)
        _subscriptionService->EndChanges();
}

std::string JsonModel::GetStatusString(STATUS status)
{
    return StorageStatusText(status);
}

bool JsonModel::GetAttributesForPath(const char* path, Json::Value& attributes)
{
    attributes = path ? valueForPath(path) : Json::Value();
    // The copy no longer knows its parents, so whether one of them is write-only is looked up by
    // path and passed in as the starting mark.
    if (path)
        WithoutSecrets(attributes, IsInsideWriteOnly(path));
    // A plain value is still handed out in attributes, but the answer is false because it has no
    // members.
    return attributes.isObject() && !attributes.empty();
}

void JsonModel::AddObjectToPath(const char* path, const char* name, std::string& json)
{
    if (!path || !name)
        return;
    Json::Value& node = valueForPath(path);
    // Only an object can take a member; a plain value or a missing node gains nothing.
    if (!node.isObject())
        return;
    Json::Value parsed(Json::objectValue);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Text that yields nothing adds an empty object, so the member exists afterwards either way.
    if (!reader->parse(json.data(), json.data() + json.size(), &parsed, &errors) && parsed.isNull())
        parsed = Json::Value(Json::objectValue);
    node[name] = parsed;
}

IStorage::STATUS JsonModel::VerifyPath(const char* path, const char* format)
{
    // The format is checked before the path, so a bad format on an unknown path gives
    // InvalidFormat. A null format or a default name passes.
    if (format && !valueformat::IsDefaultName(format) && valueformat::FromName(format) == Format::Invalid)
        return InvalidFormat;
    if (!path)
        return InvalidPath;
    const Json::Value node = valueForPath(path);
    if (IsEmptyNode(node))
        return InvalidPath;
    // A write-only parent decides before the node's own ".access" is looked at, so "rw" below it
    // still gives PathWriteonly.
    if (IsInsideWriteOnly(path))
        return PathWriteonly;
    const int flags = GetFlagInt(node);
    if (node.isObject() && node.isMember(".access")) {
        const std::string access = MemberText(node, ".access");
        // The order sets which answer wins: "c" and "wo" come before the flags, and the flags
        // before "ro" and "rw". A node with "ro" and "nsub" therefore gives PathNoSubscribe, and
        // so does one with both "nsub" and "lock".
        if (access == "c")
            return PathConstant;
        if (access == "wo")
            return PathWriteonly;
        if (flags & kNoSub)
            return PathNoSubscribe;
        if (flags & kLock)
            return PathLocked;
        if (access == "ro")
            return PathReadonly;
        if (access == "rw")
            return PathReadWrite;
        return InvalidAccess;
    }
    // A node without ".access" is open for reading and writing unless a flag says otherwise.
    if (flags & kNoSub)
        return PathNoSubscribe;
    if (flags & kLock)
        return PathLocked;
    return PathReadWrite;
}

std::vector<std::string> JsonModel::GetDescriptorForPath(const char* path, unsigned recursive)
{
    if (!path)
        return {};
    // A failure while listing is logged and gives an empty list, the same answer as for a path
    // without children.
    try {
        return recursive != 0 ? GetChildren(path) : GetImmediateChildren(path);
    } catch (const std::exception& e) {
        LogTextAtLevel(Quenta::LogLevel::Error,
                       std::string("QN6017E GetDescriptorForPath exception for path (") + path + "): " + e.what());
        return {};
    }
}

bool JsonModel::StorePreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                            std::string& result)
{
    // result is captured by reference, so the caller's text is filled either by the store or by
    // the refusal.
    return WithPresets(_presets.get(), result,
                       [&](PresetsImpl& presets) { return presets.StorePreset(baseFolder, parameters, result); });
}

bool JsonModel::RecallPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                             std::string& result)
{
    return WithPresets(_presets.get(), result,
                       [&](PresetsImpl& presets) { return presets.RecallPreset(baseFolder, parameters, result); });
}

bool JsonModel::AddPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                          std::string& result)
{
    return WithPresets(_presets.get(), result,
                       [&](PresetsImpl& presets) { return presets.AddPreset(baseFolder, parameters, result); });
}

} // namespace Quenta
