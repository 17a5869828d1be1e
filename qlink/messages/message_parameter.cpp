#include "messages/message_parameter.h"

#include "util/json_text.h"

#include <algorithm>

namespace Quenta {

Json::Value MessageParameter::TypeValue(std::string_view text)
{
    // Only a text holding a bracket can parse as an array or an object.
    if (text.find_first_of("[{") != std::string_view::npos) {
        Json::Value parsed;
        if (ParseJsonText(text.data(), text.data() + text.size(), parsed) && (parsed.isArray() || parsed.isObject()))
            return parsed;
    }
    return Json::Value(text.data(), text.data() + text.size());
}

MessageParameter::MessageParameter() = default;

MessageParameter::MessageParameter(Param name, const char* text) : name_(name)
{
    if (text)
        Add(TypeValue(text));
}

MessageParameter::MessageParameter(Param name, const std::string& text) : name_(name)
{
    Add(TypeValue(text));
}

MessageParameter::MessageParameter(Param name, const std::vector<std::string>& texts) : name_(name)
{
    if (texts.size() > 1)
        more_.reserve(texts.size() - 1);
    for (const auto& text : texts)
        Add(TypeValue(text));
}

MessageParameter::MessageParameter(Param name, const Json::Value& value) : name_(name)
{
    Add(value);
}

void MessageParameter::Add(Json::Value value)
{
    if (count_ == 0)
        first_ = std::move(value);
    else
        more_.push_back(std::move(value));
    ++count_;
}

const Json::Value* MessageParameter::ValueAt(size_t index) const
{
    if (index >= count_)
        return nullptr;
    return index == 0 ? &first_ : &more_[index - 1];
}

const char* MessageParameter::ParameterValue(size_t index) const
{
    const Json::Value* value = ValueAt(index);
    if (!value) {
        buffer_.clear();
        return buffer_.c_str();
    }
    if (value->isString()) {
        // The reader keeps its strings with a terminating NUL: they are handed out as they are.
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value->getString(&begin, &end) && begin)
            return begin;
        buffer_.clear();
        return buffer_.c_str();
    }
    buffer_ = CompactJson(*value);
    return buffer_.c_str();
}

void MessageParameter::ParameterJsonValue(Json::Value& out, size_t index) const
{
    if (const Json::Value* value = ValueAt(index))
        out = *value;
}

void ParameterList::Set(MessageParameter parameter)
{
    const Param name = parameter.ParameterName();
    if (items_.empty())
        items_.reserve(8); // before the position is taken: reserving moves the list
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const MessageParameter& item, Param key) { return item.ParameterName() < key; });
    if (it != items_.end() && it->ParameterName() == name) {
        *it = std::move(parameter);
        return;
    }
    items_.insert(it, std::move(parameter));
}

void ParameterList::Erase(Param name)
{
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const MessageParameter& item, Param key) { return item.ParameterName() < key; });
    if (it != items_.end() && it->ParameterName() == name)
        items_.erase(it);
}

const MessageParameter* ParameterList::Find(Param name) const
{
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const MessageParameter& item, Param key) { return item.ParameterName() < key; });
    return it != items_.end() && it->ParameterName() == name ? &*it : nullptr;
}

} // namespace Quenta
