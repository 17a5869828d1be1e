#include "messages/value_entry.h"

#include "messages/message_parameter.h"
#include "util/json_text.h"

#include <cstring>

namespace Quenta {

uint32_t ValueEntry::Bit(Param name)
{
    switch (name) {
    case PARAM_PATH:
        return 1u << 0;
    case PARAM_NAME:
        return 1u << 1;
    case PARAM_VALUE:
        return 1u << 2;
    case PARAM_ISFLAGS:
        return 1u << 3;
    case PARAM_FORMAT:
        return 1u << 4;
    case PARAM_TYPE:
        return 1u << 5;
    case PARAM_ERROR:
        return 1u << 6;
    case PARAM_WRITEONLY:
        return 1u << 7;
    default:
        return 0;
    }
}

std::string* ValueEntry::Slot(Param name)
{
    switch (name) {
    case PARAM_PATH:
        return &path_;
    case PARAM_NAME:
        return &name_;
    case PARAM_ISFLAGS:
        return &isFlags_;
    case PARAM_FORMAT:
        return &format_;
    case PARAM_TYPE:
        return &type_;
    case PARAM_ERROR:
        return &error_;
    case PARAM_WRITEONLY:
        return &writeOnly_;
    default:
        return nullptr;
    }
}

const std::string* ValueEntry::Text(Param name) const
{
    if (!Has(name) || name == PARAM_VALUE)
        return nullptr;
    return const_cast<ValueEntry*>(this)->Slot(name);
}

void ValueEntry::SetText(Param name, const char* text)
{
    if (name == PARAM_VALUE) {
        if (text)
            SetValue(MessageParameter::TypeValue(text));
        else
            SetValue(Json::Value());
        return;
    }
    std::string* slot = Slot(name);
    if (!slot)
        return;
    if (!text) {
        present_ &= ~Bit(name);
        slot->clear();
        return;
    }
    present_ |= Bit(name);
    // Only a text holding a bracket can be a JSON array or object.
    if (std::strpbrk(text, "[{")) {
        const Json::Value typed = MessageParameter::TypeValue(text);
        if (typed.isArray() || typed.isObject()) {
            *slot = CompactJson(typed);
            return;
        }
    }
    slot->assign(text);
}

void ValueEntry::SetValue(const Json::Value& value)
{
    SetValue(Json::Value(value));
}

void ValueEntry::SetValue(Json::Value&& value)
{
    if (value.isNull()) {
        present_ &= ~Bit(PARAM_VALUE);
        value_ = Json::Value();
        return;
    }
    present_ |= Bit(PARAM_VALUE);
    value_ = std::move(value);
}

const char* ValueEntry::GetParameter(Param name) const
{
    if (!Has(name))
        return nullptr;
    if (name != PARAM_VALUE)
        return Text(name)->c_str();
    if (value_.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value_.getString(&begin, &end) && begin)
            return begin;
        buffer_.clear();
        return buffer_.c_str();
    }
    buffer_ = CompactJson(value_);
    return buffer_.c_str();
}

void ValueEntry::GetJsonParameter(Json::Value& out, Param name) const
{
    if (!Has(name)) {
        out = Json::Value();
        return;
    }
    if (name == PARAM_VALUE)
        out = value_;
    else
        out = MessageParameter::TypeValue(*Text(name));
}

bool ValueEntry::GetIsError(std::string& error) const
{
    if (!Has(PARAM_ERROR))
        return false;
    error = error_;
    return true;
}

} // namespace Quenta
