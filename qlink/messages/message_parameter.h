#pragma once

#include "messages/param.h"

#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Quenta {

// One named protocol parameter with its value(s), normally one. A value owned by the message
// that stores it; one thread at a time (ParameterValue writes the text buffer).
class MessageParameter {
public:
    MessageParameter();
    MessageParameter(Param name, const char* text);
    MessageParameter(Param name, const std::string& text);
    MessageParameter(Param name, const std::vector<std::string>& texts);
    MessageParameter(Param name, const Json::Value& value);
    MessageParameter(const MessageParameter&) = default;
    MessageParameter(MessageParameter&&) noexcept = default;
    MessageParameter& operator=(const MessageParameter&) = default;
    MessageParameter& operator=(MessageParameter&&) noexcept = default;
    ~MessageParameter() = default;

    Param ParameterName() const { return name_; }
    size_t GetNumberOfValues() const { return count_; }
    // The value's text: a string as it is, anything else as compact JSON; "" past the end. The
    // pointer stays valid until the next call or the parameter changes.
    const char* ParameterValue(size_t index) const;
    void ParameterJsonValue(Json::Value& out, size_t index) const;

    // Value typing of a received text: JSON arrays and objects stay structured, every other
    // text (words, numbers, booleans, quoted strings, broken JSON) stays the text as received.
    static Json::Value TypeValue(std::string_view text);

private:
    const Json::Value* ValueAt(size_t index) const;
    void Add(Json::Value value);

    Param name_ = PARAM_NONE;
    mutable std::string buffer_;
    // Nearly every parameter holds one value: it is kept in place, any further ones beside it.
    size_t count_ = 0;
    Json::Value first_;
    std::vector<Json::Value> more_;
};

// A message's parameters by name. A message holds a handful, so they sit in one list in name
// order rather than in a node each.
class ParameterList {
public:
    // Inserts the parameter, or replaces the one of the same name.
    void Set(MessageParameter parameter);
    void Erase(Param name);
    const MessageParameter* Find(Param name) const;
    size_t size() const { return items_.size(); }

private:
    std::vector<MessageParameter> items_;
};

} // namespace Quenta
