#include "driver/folder_messages.h"

namespace Quenta {

FolderMessage::FolderMessage(std::string word) : word_(std::move(word))
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}

bool FolderMessage::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    if (request)
        return Message::FromNetworkFormat(request, line, error);
    // A reply may be a listing (an array): it only has to be readable.
    std::string body;
    Json::Value value;
    if (!PullBody(line, body, error) || !ParseJson(body, value, error))
        return false;
    if (value.isObject() && value["error"].isString())
        SetParameter(PARAM_ERROR, value["error"].asString().c_str());
    if (value.isObject() && value["path"].isString())
        SetParameter(PARAM_PATH, value["path"].asString().c_str());
    return true;
}

std::unique_ptr<Message> FolderMessage::Instantiate() const
{
    return std::make_unique<FolderMessage>(word_);
}

} // namespace Quenta
