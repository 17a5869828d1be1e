#include "messages/multi_set_get_worker.h"

#include "messages/param_path.h"
#include "util/json_text.h"

#include <sstream>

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

std::string ParamText(const Message& entry, Param name)
{
    const char* text = entry.GetParameter(name);
    return text ? std::string(text) : std::string();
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
    // Entries are bags of parameters; each copy gets its own.
    for (const auto& [group, list] : other.values_) {
        auto& mine = values_[group];
        for (const auto& entry : list) {
            auto copy = entry->Factory();
            static_cast<Message&>(*copy) = static_cast<const Message&>(*entry);
            mine.push_back(std::move(copy));
        }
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
    auto entry = Factory();
    entry->SetParameter(PARAM_PATH, path);
    entry->SetParameter(PARAM_NAME, name);
    entry->SetJsonParameter(PARAM_VALUE, value);
    if (isFlags)
        entry->SetParameter(PARAM_ISFLAGS, "1");
    if (format && *format)
        entry->SetParameter(PARAM_FORMAT, format);
    if (type && *type)
        entry->SetParameter(PARAM_TYPE, type);
    if (error && *error)
        entry->SetParameter(PARAM_ERROR, error);
    if (!readable)
        entry->SetParameter(PARAM_WRITEONLY, "1");
    values_[group ? group : ""].push_back(std::move(entry));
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
    MessageForwardInfo header = header_;
    const std::string body = header.PullHeader(line);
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
    const Json::Value& format = entry["format"];
    for (auto it = value.begin(); it != value.end(); ++it) {
        const Json::Value memberError = it->isObject() ? (*it)["error"] : Json::Value();
        AddValue(receivedPath.c_str(), receivedPath.c_str(), it.name().c_str(), *it, format, memberError, false, true);
    }
}

Json::Value MultiSetGetWorker::ReadParamValue(const MultiSetGetWorker& entry) const
{
    std::string format = entry.GetParameter(PARAM_FORMAT) ? ParamText(entry, PARAM_FORMAT) : "variant";
    const size_t paren = format.find('(');
    if (paren != std::string::npos)
        format.resize(paren);

    Json::Value stored;
    entry.GetJsonParameter(stored, PARAM_VALUE);
    if (stored.isArray() || stored.isObject())
        return stored;

    const char* text = entry.GetParameter(PARAM_VALUE);
    if (format == "norm" || format == "number") {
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
    if (format == "variant") {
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

void MultiSetGetWorker::PrepareMessage(Json::Value& collected, const Json::Value& typedValue,
                                       const MultiSetGetWorker& entry, const std::string& group, bool valuesOff) const
{
    const std::string name = ParamText(entry, PARAM_NAME);
    std::string path = (name.empty() || name == "/") ? group : JoinFullPath(group, name);
    if (name.find(group) != std::string::npos)
        path = name;

    Json::Value object(Json::objectValue);
    if (!path.empty())
        object["path"] = path;
    if (const char* format = entry.GetParameter(PARAM_FORMAT))
        object["format"] = format;
    if (const char* error = entry.GetParameter(PARAM_ERROR)) {
        object["error"] = error;
    } else if ((!valuesOff && !entry.GetParameter(PARAM_WRITEONLY)) || (!name.empty() && name.front() == '.')) {
        object["value"] = typedValue;
    }
    if (!object.empty())
        collected.append(std::move(object));
}

std::string MultiSetGetWorker::ToNetworkFormat(bool request) const
{
    return ToNetworkFormat(request, true);
}

std::string MultiSetGetWorker::ToNetworkFormat(bool request, bool grouped) const
{
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, CommandName());

    const char* command = CommandName();
    const bool valuesOff = CompareStrings(command, "unsubscribe") || (CompareStrings(command, "publish") && isReply_) ||
                           (request && (CompareStrings(command, "get") || CompareStrings(command, "subscribe")));

    Json::Value collected(Json::arrayValue);
    for (const auto& [group, entries] : values_) {
        bool sameFormat = true;
        bool anyOwnFormat = false;
        std::string common;
        for (size_t i = 0; i < entries.size(); ++i) {
            const char* format = entries[i]->GetParameter(PARAM_FORMAT);
            anyOwnFormat = anyOwnFormat || format;
            const std::string f = format ? format : "variant";
            if (i == 0)
                common = f;
            else if (f != common)
                sameFormat = false;
        }

        if (entries.size() >= 2 && !valuesOff && grouped && sameFormat) {
            Json::Value object(Json::objectValue);
            if (anyOwnFormat)
                object["format"] = common;
            object["path"] = group;
            Json::Value members(Json::objectValue);
            for (const auto& entry : entries) {
                std::string name = ParamText(*entry, PARAM_NAME);
                if (name.empty())
                    name = "name";
                if (const char* error = entry->GetParameter(PARAM_ERROR)) {
                    Json::Value errorObject(Json::objectValue);
                    errorObject["error"] = error;
                    members[name] = std::move(errorObject);
                } else if (ParamText(*entry, PARAM_WRITEONLY) != "1") {
                    Json::Value stored;
                    entry->GetJsonParameter(stored, PARAM_VALUE);
                    members[name] = std::move(stored);
                }
            }
            object["value"] = std::move(members);
            collected.append(std::move(object));
            continue;
        }

        for (const auto& entry : entries) {
            if (!entry->GetParameter(PARAM_NAME))
                continue;
            Json::Value typed;
            if (AsciiLower(ParamText(*entry, PARAM_ISFLAGS)) == "1")
                entry->GetJsonParameter(typed, PARAM_VALUE);
            else
                typed = ReadParamValue(*entry);
            PrepareMessage(collected, typed, *entry, group, valuesOff);
        }
    }

    if (collected.empty())
        return TrimSpaces(out.str());
    if (collected.size() == 1)
        out << CompactJson(collected[0]);
    else
        out << CompactJson(collected);
    return out.str();
}

} // namespace Quenta
