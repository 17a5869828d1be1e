#include "messages/multi_set_get_worker.h"

#include "messages/param_path.h"
#include "util/json_text.h"
#include "util/json_writer.h"
#include "util/value_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace Quenta {

namespace {

bool IsEmptyish(const Json::Value& v)
{
    return v.isNull() || ((v.isArray() || v.isObject()) && v.empty());
}

bool HasTextForm(const Json::Value& v)
{
    return !v.isArray() && !v.isObject();
}

// A number kept as one, as a numeric format sends it: what its text would read back as, without
// writing and reading the text. Nothing for what the text rules must decide (not a number, not
// finite, too small to read back).
std::optional<Json::Value> KeptNumber(const Json::Value& stored)
{
    switch (stored.type()) {
    case Json::intValue:
        return Json::Value(static_cast<Json::Int64>(stored.asInt64()));
    case Json::uintValue: {
        const Json::UInt64 whole = stored.asUInt64();
        if (whole <= static_cast<Json::UInt64>(std::numeric_limits<Json::Int64>::max()))
            return Json::Value(static_cast<Json::Int64>(whole));
        return NumberValue(static_cast<double>(whole), 64);
    }
    case Json::realValue:
        // The text of a subnormal reads back as out of range, like that of an infinity.
        if (std::isnormal(stored.asDouble()) || stored.asDouble() == 0.0)
            return NumberValue(stored.asDouble(), 64);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

const std::string& ParamText(const ValueEntry& entry, Param name)
{
    static const std::string empty;
    const std::string* text = entry.Text(name);
    return text ? *text : empty;
}

// The entries one entry object of a body becomes: one per member of a "value" object (when the
// object carries no error), else one.
size_t EntriesOf(const Json::Value& object)
{
    const Json::Value& value = object["value"];
    return IsEmptyish(object["error"]) && value.isObject() ? value.size() : 1;
}

// The entries a whole body becomes; counted before any is made. Elements that are no object
// make the reading fail on their own.
size_t EntriesOfBody(const Json::Value& body)
{
    if (body.isObject())
        return EntriesOf(body);
    size_t count = 0;
    if (body.isArray())
        for (const auto& element : body)
            if (element.isObject())
                count += EntriesOf(element);
    return count;
}

// Paths and names travel on as C strings; one holding a NUL would name another parameter.
bool HoldsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

} // namespace

MultiSetGetWorker::MultiSetGetWorker(bool constructionFlag) : constructionFlag_(constructionFlag)
{
    SetLogModuleName("MGSW");
    DeclareParameters(
        {PARAM_PATH, PARAM_NAME, PARAM_VALUE, PARAM_ISFLAGS, PARAM_FORMAT, PARAM_TYPE, PARAM_ERROR, PARAM_WRITEONLY},
        false);
}

MultiSetGetWorker::~MultiSetGetWorker() = default;

MultiSetGetWorker::MultiSetGetWorker(const MultiSetGetWorker& other)
    : QuentaLoggable(other),
      Message(other),
      constructionFlag_(other.constructionFlag_)
{
    CopyEntries(other);
}

MultiSetGetWorker& MultiSetGetWorker::operator=(const MultiSetGetWorker& other)
{
    if (this != &other) {
        Message::operator=(other);
        constructionFlag_ = other.constructionFlag_;
        values_.clear();
        CopyEntries(other);
    }
    return *this;
}

void MultiSetGetWorker::CopyEntries(const MultiSetGetWorker& other)
{
    for (const auto& [group, list] : other.values_) {
        auto& mine = values_[group];
        mine.reserve(mine.size() + list.size());
        for (const auto& entry : list)
            mine.push_back(std::make_unique<ValueEntry>(*entry));
    }
}

std::unique_ptr<Message> MultiSetGetWorker::Instantiate() const
{
    return Factory();
}

bool MultiSetGetWorker::CompareStrings(const char* a, const char* b) const
{
    if (!a || !b)
        return !a && !b;
    return AsciiLower(a) == AsciiLower(b);
}

void MultiSetGetWorker::AddValue(const char* path, const char* valueText, const char* format, const char* type,
                                 const char* error, bool isFlags)
{
    const Json::Value value = valueText ? Json::Value(valueText) : Json::Value();
    const std::string fullPath = path ? path : "";
    std::string group;
    std::string name;
    if (fullPath == "/") {
        group = fullPath;
        LogAtLevelWithText(Quenta::LogLevel::Debug, "QN5600I Addvalue root path", fullPath);
    } else {
        const PathSplit split = SplitLastElement(fullPath);
        group = split.rest;
        name = split.last;
        LogAtLevelWithText(Quenta::LogLevel::Debug, "QN5601I Addvalue dir path", group);
        LogAtLevelWithText(Quenta::LogLevel::Debug, "QN5602I Addvalue name ", name);
    }
    AddValue(fullPath.c_str(), group.c_str(), name.c_str(), value, format, type, error, isFlags, true);
}

void MultiSetGetWorker::AddValue(const char* path, const char* valueText, const char* format, const char* error,
                                 bool isFlags)
{
    AddValue(path, valueText, format, "string", error, isFlags);
}

void MultiSetGetWorker::AddValue(const char* path, const char* group, const char* name, const Json::Value& value,
                                 const char* format, const char* type, const char* error, bool isFlags, bool readable)
{
    AddEntry(path, group, name, Json::Value(value), format, type, error, isFlags, readable);
}

void MultiSetGetWorker::AddEntry(const char* path, const char* group, const char* name, Json::Value&& value,
                                 const char* format, const char* type, const char* error, bool isFlags, bool readable)
{
    auto entry = std::make_unique<ValueEntry>();
    entry->SetText(PARAM_PATH, path);
    entry->SetText(PARAM_NAME, name);
    entry->SetValue(std::move(value));
    if (isFlags)
        entry->SetText(PARAM_ISFLAGS, "1");
    if (format && *format)
        entry->SetText(PARAM_FORMAT, format);
    if (type && *type)
        entry->SetText(PARAM_TYPE, type);
    if (error && *error)
        entry->SetText(PARAM_ERROR, error);
    if (!readable)
        entry->SetText(PARAM_WRITEONLY, "1");
    GroupList(group).push_back(std::move(entry));
}

void MultiSetGetWorker::AddValue(const char* path, const char* group, const char* name, const Json::Value& value,
                                 const Json::Value& format, const Json::Value& error, bool isFlags, bool readable)
{
    std::string formatText;
    std::string errorText;
    const bool hasFormat = !format.isNull() && JsonToText(format, formatText);
    const bool hasError = !error.isNull() && JsonToText(error, errorText);
    AddValue(path, group, name, value, hasFormat ? formatText.c_str() : nullptr, "string",
             hasError ? errorText.c_str() : nullptr, isFlags, readable);
}

bool MultiSetGetWorker::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    // A received line's header has been read already; any other is read here.
    MessageForwardInfo own;
    MessageForwardInfo* read = ReceivedHeader(line);
    std::string body;
    if (read) {
        body = read->BodyText();
    } else {
        own = header_;
        body = own.PullHeader(line);
        read = &own;
    }
    MessageForwardInfo& header = *read;
    if (!line.empty() && body.empty() && header.ParseFailedOnJson()) {
        error = "Error while parsing json";
        return false;
    }
    // The header has already parsed the parameter text; when that text starts with the value
    // ParseJson would read, the result is the same and the second parse is skipped.
    Json::Value parsed;
    const std::string& params = header.GetParamsText();
    if (!body.empty() && !params.empty() && (params.front() == '{' || params.front() == '[') &&
        (header.GetRoot().isObject() || header.GetRoot().isArray())) {
        parsed = std::move(header.GetRoot());
    } else if (!ParseJson(body, parsed, error)) {
        return false;
    }
    if (body.empty() || header.GetCommand().empty()) {
        error = "No command found";
        return false;
    }

    // Every entry becomes a message object of its own, many times the size of its text: a body
    // may not make more of them than the bound.
    size_t held = 0;
    for (const auto& [group, list] : values_)
        held += list.size();
    if (held + EntriesOfBody(parsed) > kMaxEntries) {
        error = kTooManyEntries;
        return false;
    }

    const char* command = CommandName();
    const bool isUnsubscribe = CompareStrings(command, "unsubscribe");
    const bool isPublish = CompareStrings(command, "publish");
    const bool pathRequired = !isUnsubscribe && (request || !isPublish);

    if (parsed.isArray()) {
        for (const auto& element : parsed) {
            if (!element.isObject()) {
                error = "Array must contain objects";
                return false;
            }
            if (!ReadObjectParameters(element, pathRequired, error))
                return false;
        }
        return true;
    }
    if (!parsed.isObject()) {
        error = kBodyNotObject;
        return false;
    }
    if (parsed.empty()) {
        if (isUnsubscribe || (isPublish && !request))
            return true;
        error = "Path required";
        return false;
    }
    if (request && parsed.isMember("error")) {
        error = "Request contained an error parameter";
        return false;
    }
    return ReadObjectParameters(parsed, pathRequired, error);
}

bool MultiSetGetWorker::ReadObjectParameters(const Json::Value& entry, bool pathRequired, std::string& error)
{
    const Json::Value& path = entry["path"];
    const Json::Value& format = entry["format"];
    const Json::Value& value = entry["value"];
    const Json::Value& err = entry["error"];

    std::string receivedPath;
    std::string group;
    std::string name;
    if (IsEmptyish(path)) {
        if (pathRequired && IsEmptyish(err)) {
            error = "Path is required if no error";
            return false;
        }
    } else {
        if (!path.isString()) {
            error = "Path must be a string";
            return false;
        }
        receivedPath = path.asString();
        if (HoldsNul(receivedPath)) {
            error = kPathHoldsNul;
            return false;
        }
        std::string normal = receivedPath;
        for (char& c : normal)
            if (c == '\\')
                c = '/';
        const std::string full = (!normal.empty() && normal.front() == '/') ? receivedPath : "/" + normal;
        if (full == "/") {
            name = "/";
        } else {
            const PathSplit split = SplitLastElement(full);
            group = split.rest;
            name = split.last;
        }
    }
    // Formats and errors must have a text form; a peer cannot make the reader convert others.
    if (!HasTextForm(format)) {
        error = "Format must be a string";
        return false;
    }

    if (IsEmptyish(err)) {
        if (value.isObject()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (it->isObject() && !HasTextForm((*it)["error"])) {
                    error = "Error must be a string";
                    return false;
                }
                if (HoldsNul(it.name())) {
                    error = kPathHoldsNul;
                    return false;
                }
            }
            ReadObject(receivedPath, entry, value);
            return true;
        }
        AddValue(receivedPath.c_str(), group.c_str(), name.c_str(), value, format, Json::Value(), false,
                 !value.isNull());
        return true;
    }
    if (err.isString()) {
        AddValue(receivedPath.c_str(), group.c_str(), name.c_str(), value, format, err, false, !value.isNull());
        error = err.asString();
        return true;
    }
    error = "Error must be a string";
    return false;
}

void MultiSetGetWorker::ReadObject(const std::string& receivedPath, const Json::Value& entry, const Json::Value& value)
{
    // What AddValue's JSON form does per member, with the format's text and the group's list
    // found once for all of them.
    const Json::Value& format = entry["format"];
    std::string formatText;
    const bool hasFormat = !format.isNull() && JsonToText(format, formatText) && !formatText.empty();
    auto& list = GroupList(receivedPath.c_str());
    list.reserve(list.size() + value.size());
    std::string errorText;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto added = std::make_unique<ValueEntry>();
        added->SetText(PARAM_PATH, receivedPath.c_str());
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        added->SetText(PARAM_NAME, std::string(name, end).c_str());
        added->SetValue(*it);
        if (hasFormat)
            added->SetText(PARAM_FORMAT, formatText.c_str());
        added->SetText(PARAM_TYPE, "string");
        if (it->isObject()) {
            const Json::Value& memberError = (*it)["error"];
            if (!memberError.isNull() && JsonToText(memberError, errorText) && !errorText.empty())
                added->SetText(PARAM_ERROR, errorText.c_str());
        }
        list.push_back(std::move(added));
    }
}

std::vector<std::unique_ptr<ValueEntry>>& MultiSetGetWorker::GroupList(const char* group)
{
    // Entries mostly come group after group in ascending order: the last group is tried first.
    const std::string_view key = group ? group : "";
    if (!values_.empty()) {
        auto last = std::prev(values_.end());
        if (last->first == key)
            return last->second;
        if (last->first < key)
            return values_.emplace_hint(values_.end(), std::string(key), Entries::mapped_type())->second;
    }
    return values_[std::string(key)];
}

Json::Value MultiSetGetWorker::ReadParamValue(const ValueEntry& entry) const
{
    const valueformat::Format format =
        valueformat::FromParameter(entry.Has(PARAM_FORMAT) ? ParamText(entry, PARAM_FORMAT).c_str() : nullptr, false);

    const Json::Value* stored = entry.Value();
    if (stored && (stored->isArray() || stored->isObject()))
        return *stored;
    if (stored && valueformat::IsNumeric(format))
        if (const std::optional<Json::Value> number = KeptNumber(*stored))
            return *number;

    const char* text = entry.GetParameter(PARAM_VALUE);
    if (valueformat::IsNumeric(format)) {
        if (!text)
            return Json::Value(static_cast<Json::Int64>(0));
        // Plain integers are taken exactly; through a double they would lose digits past 2^53.
        int64_t whole = 0;
        if (ParseWholeInt64(text, whole))
            return Json::Value(static_cast<Json::Int64>(whole));
        if (IsNumberText(text))
            return NumberValue(TextToDouble(text), 64);
        return Json::Value(text);
    }
    if (!text)
        return Json::Value();
    if (format == valueformat::Format::Variant) {
        const char* typeText = entry.GetParameter(PARAM_TYPE);
        if (!typeText)
            return Json::Value(text);
        const std::string type = AsciiLower(typeText);
        if (type == "boolean")
            return Json::Value(AsciiLower(text) == "true");
        if (type == "float")
            return Json::Value(TextToDouble(text));
        if (type == "integer" || type == "enum")
            return Json::Value(static_cast<Json::Int64>(TextToInt64(text)));
        return Json::Value(text);
    }
    return Json::Value(text);
}

void MultiSetGetWorker::PrepareMessage(std::string& body, size_t& objects, const Json::Value& typedValue,
                                       const ValueEntry& entry, const std::string& group, bool valuesOff) const
{
    const std::string& name = ParamText(entry, PARAM_NAME);
    std::string joined;
    const std::string* path = &group;
    if (name.find(group) != std::string::npos)
        path = &name;
    else if (!name.empty() && name != "/")
        path = &(joined = JoinFullPath(group, name));

    // Members in ascending order of their names, as the JSON writer orders them.
    const std::string* format = entry.Text(PARAM_FORMAT);
    const std::string* error = entry.Text(PARAM_ERROR);
    const bool withValue =
        !error && ((!valuesOff && !entry.Has(PARAM_WRITEONLY)) || (!name.empty() && name.front() == '.'));
    if (!error && !format && path->empty() && !withValue)
        return;
    body += objects++ ? ",{" : "{";
    bool first = true;
    auto key = [&](const char* text) {
        if (!first)
            body += ',';
        first = false;
        body += text;
    };
    if (error) {
        key("\"error\":");
        AppendJsonString(body, *error);
    }
    if (format) {
        key("\"format\":");
        AppendJsonString(body, *format);
    }
    if (!path->empty()) {
        key("\"path\":");
        AppendJsonString(body, *path);
    }
    if (withValue) {
        key("\"value\":");
        AppendCompactJson(body, typedValue);
    }
    body += '}';
}

std::string MultiSetGetWorker::ToNetworkFormat(bool request) const
{
    return ToNetworkFormat(request, true);
}

std::string MultiSetGetWorker::ToNetworkFormat(bool request, bool grouped) const
{
    std::string line;
    MessageForwardInfo header = header_;
    header.PutHeader(line, request, CommandName());

    const char* command = CommandName();
    const bool valuesOff = CompareStrings(command, "unsubscribe") || (CompareStrings(command, "publish") && isReply_) ||
                           (request && (CompareStrings(command, "get") || CompareStrings(command, "subscribe")));

    // The body is written straight from the entries: one object, or an array of them.
    std::string body;
    size_t objects = 0;
    static const std::string kVariant = "variant";
    static const Json::Value kNull;
    std::vector<std::pair<std::string_view, const ValueEntry*>> members;
    for (const auto& [group, entries] : values_) {
        bool sameFormat = true;
        bool anyOwnFormat = false;
        const std::string* common = nullptr;
        for (const auto& entry : entries) {
            const std::string* format = entry->Text(PARAM_FORMAT);
            anyOwnFormat = anyOwnFormat || format;
            const std::string& f = format ? *format : kVariant;
            if (!common)
                common = &f;
            else if (f != *common)
                sameFormat = false;
        }

        if (entries.size() >= 2 && !valuesOff && grouped && sameFormat) {
            // One object whose "value" holds the entries by name: in name order, and where a name
            // repeats, the last entry that writes it.
            static const std::string kName = "name";
            members.clear();
            for (const auto& entry : entries) {
                const std::string& name = ParamText(*entry, PARAM_NAME);
                if (entry->Has(PARAM_ERROR) || ParamText(*entry, PARAM_WRITEONLY) != "1")
                    members.emplace_back(name.empty() ? std::string_view(kName) : std::string_view(name), entry.get());
            }
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            body += objects++ ? ",{" : "{";
            if (anyOwnFormat) {
                body += "\"format\":";
                AppendJsonString(body, *common);
                body += ',';
            }
            body += "\"path\":";
            AppendJsonString(body, group);
            body += ",\"value\":{";
            bool first = true;
            for (size_t i = 0; i < members.size(); ++i) {
                if (i + 1 < members.size() && members[i + 1].first == members[i].first)
                    continue;
                if (!first)
                    body += ',';
                first = false;
                AppendJsonString(body, members[i].first);
                body += ':';
                const ValueEntry& entry = *members[i].second;
                if (const std::string* error = entry.Text(PARAM_ERROR)) {
                    body += "{\"error\":";
                    AppendJsonString(body, *error);
                    body += '}';
                } else {
                    const Json::Value* stored = entry.Value();
                    AppendCompactJson(body, stored ? *stored : kNull);
                }
            }
            body += "}}";
            continue;
        }

        for (const auto& entry : entries) {
            if (!entry->Has(PARAM_NAME))
                continue;
            const Json::Value* stored = entry->Value();
            if (ParamText(*entry, PARAM_ISFLAGS) == "1" || (stored && (stored->isArray() || stored->isObject())))
                PrepareMessage(body, objects, stored ? *stored : kNull, *entry, group, valuesOff);
            else
                PrepareMessage(body, objects, ReadParamValue(*entry), *entry, group, valuesOff);
        }
    }

    if (objects == 0)
        return TrimSpaces(line);
    if (objects == 1) {
        line += body;
    } else {
        line.reserve(line.size() + body.size() + 2);
        line += '[';
        line += body;
        line += ']';
    }
    return line;
}

} // namespace Quenta
