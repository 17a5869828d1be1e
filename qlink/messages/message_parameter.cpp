#include "messages/message_parameter.h"

#include "util/json_text.h"

namespace Quenta {

Json::Value MessageParameter::TypeValue(const std::string& text)
{
    // Only a text holding a bracket can parse as an array or an object.
    if (text.find_first_of("[{") != std::string::npos) {
        Json::Value parsed;
        if (ParseJsonText(text.data(), text.data() + text.size(), parsed) && (parsed.isArray() || parsed.isObject()))
            return parsed;
    }
    return Json::Value(text);
}

MessageParameter::MessageParameter() = default;

MessageParameter::MessageParameter(Param name, const char* text) : name_(name)
{
    if (text)
        values_.push_back(TypeValue(text));
}

MessageParameter::MessageParameter(Param name, const std::string& text) : name_(name)
{
    values_.push_back(TypeValue(text));
}

MessageParameter::MessageParameter(Param name, const std::vector<std::string>& texts) : name_(name)
{
    values_.reserve(texts.size());
    for (const auto& text : texts)
        values_.push_back(TypeValue(text));
}

MessageParameter::MessageParameter(Param name, const Json::Value& value) : name_(name)
{
    values_.push_back(value);
}

const char* MessageParameter::ParameterValue(size_t index) const
{
    if (index >= values_.size()) {
        buffer_.clear();
        return buffer_.c_str();
    }
    const Json::Value& value = values_[index];
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end))
            buffer_.assign(begin, end);
        else
            buffer_.clear();
    } else {
        buffer_ = CompactJson(value);
    }
    return buffer_.c_str();
}

void MessageParameter::ParameterJsonValue(Json::Value& out, size_t index) const
{
    if (index < values_.size())
        out = values_[index];
}

} // namespace Quenta
