#include "messages/folder_navigation_messages.h"

#include "messages/message_factory.h"
#include "util/json_text.h"

#include <algorithm>
#include <sstream>

namespace Quenta {

namespace {

constexpr const char* kNeedsPathOrError = "Objects must contain a path or error";
constexpr const char* kArrayOfObjects = "Array must contain objects";

// Parent folder and last component of a path: "/" has the parent "" and the name "/".
void SplitPath(const std::string& path, std::string& folderKey, std::string& name)
{
    if (path == "/") {
        folderKey.clear();
        name = "/";
        return;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folderKey.clear();
        name = path;
        return;
    }
    folderKey = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

std::string JsonText(const Json::Value& value)
{
    std::string text;
    JsonToText(value, text);
    return text;
}

// The reply form without an error: the header, "@", the word, a blank and the reply text.
std::string ReplyTextLine(const MessageForwardInfo& header, const char* word, const std::string& text)
{
    std::ostringstream out;
    MessageForwardInfo copy = header;
    copy.PutHeader(out, false, word);
    out << text;
    return out.str();
}

} // namespace

template <class Self>
FolderListingMessage<Self>::FolderListingMessage()
{
    DeclareParameters({PARAM_PATH, PARAM_VALUE, PARAM_ERROR}, false);
}

template <class Self>
std::string FolderListingMessage<Self>::ToNetworkFormat(bool request) const
{
    if (request || GetParameter(PARAM_ERROR))
        return Message::ToNetworkFormat(request);
    return ReplyTextLine(header_, CommandName(), replyText);
}

template <class Self>
void FolderListingMessage<Self>::AddValue(const char* path, const char* value, const char* format, const char* type,
                                          const char* error, bool isFlags)
{
    const std::string text = path ? path : "";
    std::string folderKey, name;
    if (text == "/") {
        folderKey = "/";
    } else {
        SplitPath(text, folderKey, name);
    }
    const Json::Value json = value ? Json::Value(value) : Json::Value();
    AddValue(path, folderKey, name, json, format, type, error, isFlags, true);
}

template <class Self>
void FolderListingMessage<Self>::AddValue(const char* path, const char* value, const char* format, const char* error,
                                          bool isFlags)
{
    AddValue(path, value, format, "string", error, isFlags);
}

template <class Self>
void FolderListingMessage<Self>::AddValue(const char* path, const std::string& folderKey, const std::string&,
                                          const Json::Value& value, const char*, const char*, const char* error, bool,
                                          bool)
{
    auto child = std::make_unique<Self>();
    child->SetParameter(PARAM_PATH, path);
    child->SetJsonParameter(PARAM_VALUE, value);
    if (error && *error)
        child->SetParameter(PARAM_ERROR, error);
    entries[folderKey].push_back(std::move(child));
}

template <class Self>
void FolderListingMessage<Self>::AddValue(const char* path, const std::string& folderKey, const std::string& name,
                                          const Json::Value& value, const Json::Value& format, const Json::Value& error,
                                          bool isFlags, bool readable)
{
    const std::string formatText = format.isNull() ? std::string() : JsonText(format);
    const std::string errorText = error.isNull() ? std::string() : JsonText(error);
    AddValue(path, folderKey, name, value, format.isNull() ? nullptr : formatText.c_str(), "string",
             error.isNull() ? nullptr : errorText.c_str(), isFlags, readable);
}

template <class Self>
bool FolderListingMessage<Self>::ReadObjectParameters(const Json::Value& object, std::string& error)
{
    const Json::Value& path = object["path"];
    const Json::Value& format = object["format"];
    const Json::Value& value = object["value"];
    const Json::Value& failure = object["error"];
    std::string folderKey, name, folder;
    const std::string received = path.isString() ? path.asString() : std::string();
    if (path.isString()) {
        folder = received;
        std::replace(folder.begin(), folder.end(), '\\', '/');
        if (folder.empty() || folder.front() != '/')
            folder.insert(folder.begin(), '/');
        if (folder == "/")
            name = "/";
        else
            SplitPath(folder, folderKey, name);
    } else if (failure.isString()) {
        error = failure.asString();
    } else {
        error = kNeedsPathOrError;
        return false;
    }
    if (!value.isObject()) {
        AddValue(received.c_str(), folderKey, name, value, format, failure, false, true);
        return true;
    }
    // The multi-value form: one member per parameter of the object at the path, each with its
    // value, or with an object that carries it (and maybe an error). They are filed under the
    // object's own path.
    for (const std::string& member : value.getMemberNames()) {
        const Json::Value& item = value[member];
        const std::string memberPath = folder.empty() || folder.back() == '/' ? folder + member : folder + "/" + member;
        if (item.isObject())
            AddValue(memberPath.c_str(), folder, member, item["value"], item["format"], item["error"], false, true);
        else
            AddValue(memberPath.c_str(), folder, member, item, format, Json::Value(), false, true);
    }
    return true;
}

template <class Self>
bool FolderListingMessage<Self>::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    if (!PullBody(line, text, error) || !ParseJson(text, body, error))
        return false;
    if (body.isArray()) {
        for (const Json::Value& element : body) {
            if (!element.isObject()) {
                error = kArrayOfObjects;
                return false;
            }
        }
        for (const Json::Value& element : body) {
            std::string entryError;
            if (!ReadObjectParameters(element, entryError)) {
                error = entryError;
                return false;
            }
        }
        return true;
    }
    if (!body.isObject()) {
        error = kNeedsPathOrError;
        return false;
    }
    std::string entryError;
    if (!ReadObjectParameters(body, entryError)) {
        error = entryError;
        return false;
    }
    const Json::Value& path = body["path"];
    SetParameter(PARAM_PATH, path.isString() ? path.asCString() : "/");
    if (!entryError.empty()) {
        if (KeepsSingleEntryError())
            SetParameter(PARAM_ERROR, entryError.c_str());
        error = entryError;
    }
    return true;
}

template class FolderListingMessage<ListFolder>;
template class FolderListingMessage<RecurseFolder>;

ListFolder::ListFolder() = default;
RecurseFolder::RecurseFolder() = default;
NavigateFolder::NavigateFolder()
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}

std::string NavigateFolder::ToNetworkFormat(bool request) const
{
    if (request || GetParameter(PARAM_ERROR))
        return Message::ToNetworkFormat(request);
    return ReplyTextLine(header_, CommandName(), replyText);
}

bool NavigateFolder::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    if (!PullBody(line, text, error) || !ParseJson(text, body, error))
        return false;
    if (!body.isObject()) {
        error = kNeedsPathOrError;
        return false;
    }
    const Json::Value& path = body["path"];
    if (path.isString() && !path.asString().empty())
        SetParameter(PARAM_PATH, path.asCString());
    const Json::Value& failure = body["error"];
    if (failure.isString() && !failure.asString().empty())
        SetParameter(PARAM_ERROR, failure.asCString());
    return true;
}

bool NavigateFolder::SetResult(const std::string& path, const std::string& error)
{
    if (!error.empty())
        SetParameter(PARAM_ERROR, error.c_str());
    return SetParameter(PARAM_PATH, path.c_str());
}

QLINK_REGISTER_MESSAGE("ls", ListFolder);
QLINK_REGISTER_MESSAGE("rls", RecurseFolder);
QLINK_REGISTER_MESSAGE("cd", NavigateFolder);

} // namespace Quenta
