#include "messages/file_messages.h"

#include "messages/message_factory.h"
#include "util/block_body.h"
#include "util/json_text.h"
#include "util/random.h"

#include <array>
#include <cstring>

namespace Quenta {

namespace {

void PutStringMember(const Message& message, Json::Value& body, Param name)
{
    if (const char* text = message.GetParameter(name))
        body[Message::GetStringFromParam(name)] = text;
}

void PutNumberMember(const Message& message, Json::Value& body, Param name)
{
    if (const char* text = message.GetParameter(name))
        message.putUint(body, name, text);
}

// The body a putfile and a getfile send alike: the texts, then the length and block size as numbers.
Json::Value FileTransferBody(const Message& message)
{
    Json::Value body(Json::objectValue);
    for (Param name : {PARAM_PATH, PARAM_STATE, PARAM_CHECKSUM, PARAM_ERROR, PARAM_CANCELED})
        PutStringMember(message, body, name);
    PutNumberMember(message, body, PARAM_LENGTH);
    PutNumberMember(message, body, PARAM_BLOCKSIZE);
    return body;
}

// An unsigned whole JSON number as decimal text.
bool WholeNumberText(const Json::Value& value, std::string& out)
{
    if (value.isUInt64()) {
        out = std::to_string(value.asUInt64());
        return true;
    }
    if (value.isInt64()) {
        out = std::to_string(value.asInt64());
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- listfiles

ListFiles::ListFiles()
{
    DeclareParameters({PARAM_PATH, PARAM_NAME, PARAM_SIZE, PARAM_CREATIONDATE, PARAM_MODIFIEDDATE, PARAM_CHECKSUM,
                       PARAM_READONLY, PARAM_VERSION, PARAM_ERROR},
                      false);
}

std::string ListFiles::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    if (request) {
        if (!GetParameter(PARAM_PATH))
            return std::string();
        PutStringMember(*this, body, PARAM_PATH);
        return LineWithBody(request, body);
    }
    PutStringMember(*this, body, PARAM_PATH);
    if (GetParameter(PARAM_ERROR)) {
        PutStringMember(*this, body, PARAM_ERROR);
        return LineWithBody(request, body);
    }
    Json::Value files(Json::arrayValue);
    for (const FileEntry& entry : entries) {
        Json::Value item(Json::objectValue);
        item["name"] = entry.name;
        item["size"] = Json::Value(static_cast<Json::UInt64>(entry.size));
        item["checksum"] = entry.hasChecksum ? Json::Value(entry.checksum) : Json::Value();
        item["version"] = entry.hasVersion ? Json::Value(entry.version) : Json::Value();
        item["creationdate"] =
            entry.hasCreationDate ? Json::Value(static_cast<Json::UInt64>(entry.creationDate)) : Json::Value();
        item["modifieddate"] =
            entry.hasModifiedDate ? Json::Value(static_cast<Json::UInt64>(entry.modifiedDate)) : Json::Value();
        item["readonly"] = entry.hasReadOnly ? Json::Value(entry.readOnly) : Json::Value();
        files.append(std::move(item));
    }
    body["files"] = std::move(files);
    return LineWithBody(request, body);
}

bool ListFiles::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    std::string ignored;
    if (!PullBody(line, text, ignored) || !ParseJson(text, body, ignored) || !body.isObject()) {
        error = "Unparseable JSON";
        return false;
    }
    const Json::Value& path = body["path"];
    const Json::Value& failure = body["error"];
    const bool hasPath = path.isString() && !path.asString().empty();
    // A refusal that names no path still has to reach the one who asked.
    if (!hasPath && (request || !failure.isString())) {
        error = "Path is required";
        return false;
    }
    if (hasPath)
        SetParameter(PARAM_PATH, path.asString().c_str());
    if (request)
        return true;
    if (failure.isString()) {
        SetParameter(PARAM_ERROR, failure.asString().c_str());
        return true;
    }
    const Json::Value& files = body["files"];
    if (!files.isArray())
        return true;
    if (files.size() > kMaxEntries) {
        error = "Too many entries";
        return false;
    }
    std::string number;
    for (const Json::Value& item : files) {
        if (!item.isObject())
            continue;
        FileEntry entry;
        if (item["name"].isString())
            entry.name = item["name"].asString();
        if (WholeNumberText(item["size"], number))
            entry.size = StringToUInt64(number.c_str());
        if (WholeNumberText(item["creationdate"], number)) {
            entry.creationDate = StringToUInt64(number.c_str());
            entry.hasCreationDate = true;
        }
        if (WholeNumberText(item["modifieddate"], number)) {
            entry.modifiedDate = StringToUInt64(number.c_str());
            entry.hasModifiedDate = true;
        }
        if (item["readonly"].isBool()) {
            entry.readOnly = item["readonly"].asBool();
            entry.hasReadOnly = true;
        }
        if (item["version"].isString()) {
            entry.version = item["version"].asString();
            entry.hasVersion = true;
        }
        if (item["checksum"].isString()) {
            entry.checksum = item["checksum"].asString();
            entry.hasChecksum = true;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

void ListFiles::GetFileEntries(std::vector<FileEntry>& out) const
{
    out.insert(out.end(), entries.begin(), entries.end());
}

QLINK_REGISTER_MESSAGE("listfiles", ListFiles);

// ---------------------------------------------------------------- deletefile

DelFile::DelFile()
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}

std::string DelFile::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    if (request) {
        if (!GetParameter(PARAM_PATH))
            return std::string();
        PutStringMember(*this, body, PARAM_PATH);
    }
    PutStringMember(*this, body, PARAM_ERROR);
    return LineWithBody(request, body);
}

bool DelFile::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    Json::Value body;
    if (!ReadObjectBody(line, body, error))
        return false;
    const Json::Value& path = body["path"];
    if (path.isString() && !path.asString().empty())
        SetParameter(PARAM_PATH, path.asString().c_str());
    else if (request) {
        error = "Path is required";
        return false;
    }
    if (body["error"].isString())
        SetParameter(PARAM_ERROR, body["error"].asString().c_str());
    return true;
}

QLINK_REGISTER_MESSAGE("deletefile", DelFile);

// ---------------------------------------------------------------- freespace, mkdir, rmdir, fwupdate

FreeSpace::FreeSpace()
{
    DeclareParameters({PARAM_PATH, PARAM_SIZE, PARAM_ERROR}, false);
}
QLINK_REGISTER_MESSAGE("freespace", FreeSpace);

MKDIR::MKDIR()
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}
QLINK_REGISTER_MESSAGE("mkdir", MKDIR);

RMDIR::RMDIR()
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}
QLINK_REGISTER_MESSAGE("rmdir", RMDIR);

FirmwareUpdateMode::FirmwareUpdateMode()
{
    DeclareParameters({PARAM_ARGUMENTS, PARAM_ERROR}, false);
}
QLINK_REGISTER_MESSAGE("fwupdate", FirmwareUpdateMode);

// ---------------------------------------------------------------- putfile, getfile

PutFile::PutFile()
{
    DeclareParameters(
        {PARAM_PATH, PARAM_STATE, PARAM_LENGTH, PARAM_BLOCKSIZE, PARAM_CHECKSUM, PARAM_ERROR, PARAM_CANCELED}, false);
}
PutFile::~PutFile() = default;
std::string PutFile::ToNetworkFormat(bool request) const
{
    return LineWithBody(request, FileTransferBody(*this));
}
QLINK_REGISTER_MESSAGE("putfile", PutFile);

GetFile::GetFile()
{
    DeclareParameters(
        {PARAM_PATH, PARAM_STATE, PARAM_BLOCKSIZE, PARAM_LENGTH, PARAM_CHECKSUM, PARAM_ERROR, PARAM_CANCELED}, false);
}
GetFile::~GetFile() = default;
std::string GetFile::ToNetworkFormat(bool request) const
{
    return LineWithBody(request, FileTransferBody(*this));
}
QLINK_REGISTER_MESSAGE("getfile", GetFile);

// ---------------------------------------------------------------- block

BlockTransfer::BlockTransfer()
{
    DeclareParameters({PARAM_BLOCKNO, PARAM_DATA, PARAM_ERROR}, false);
}
BlockTransfer::~BlockTransfer() = default;
bool BlockTransfer::SetParameter(Param name, const char* text)
{
    if (name != PARAM_DATA)
        return Message::SetParameter(name, text);
    hasData = text != nullptr;
    data = text ? text : "";
    return true;
}

const char* BlockTransfer::GetParameter(Param name) const
{
    if (name != PARAM_DATA)
        return Message::GetParameter(name);
    return hasData ? data.c_str() : nullptr;
}

std::string BlockTransfer::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    PutNumberMember(*this, body, PARAM_BLOCKNO);
    if (hasData)
        body["data"] = data;
    PutStringMember(*this, body, PARAM_ERROR);
    return LineWithBody(request, body);
}

bool BlockTransfer::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    (void)request;
    // A line without a forward header is read where it lies: taking the header off would parse
    // the whole block as JSON once more.
    std::string pulled;
    std::string_view text;
    const size_t wordAt = !line.empty() && line[0] == '@' ? 1 : 0;
    if (line.compare(wordAt, 6, "block ") == 0) {
        text = std::string_view(line).substr(wordAt + 6);
    } else {
        if (!PullBody(line, pulled, error))
            return false;
        text = pulled;
    }
    // The compact form every sender of this library writes is read without a JSON parse.
    std::string_view digits;
    std::string_view compactData;
    if (ReadCompactBlockBody(text, digits, compactData)) {
        Message::SetParameter(PARAM_BLOCKNO, std::string(digits).c_str());
        data.assign(compactData.data(), compactData.size());
        hasData = true;
        return true;
    }
    Json::Value body;
    if (!ParseJson(std::string(text), body, error))
        return false;
    if (!body.isObject()) {
        error = kBodyNotObject;
        return false;
    }
    std::string number;
    const Json::Value& blockno = body["blockno"];
    if (!blockno.isNull()) {
        if (!WholeNumberText(blockno, number)) {
            error = "Block number must be a whole number";
            return false;
        }
        Message::SetParameter(PARAM_BLOCKNO, number.c_str());
    }
    const Json::Value& blockData = body["data"];
    if (!blockData.isNull()) {
        if (!blockData.isString()) {
            error = "Data must be a string";
            return false;
        }
        data = blockData.asString();
        hasData = true;
    }
    if (body["error"].isString())
        Message::SetParameter(PARAM_ERROR, body["error"].asString().c_str());
    return true;
}

QLINK_REGISTER_MESSAGE("block", BlockTransfer);

} // namespace Quenta
