#pragma once

#include "messages/param.h"

#include <json/value.h>

#include <cstddef>
#include <string>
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
    size_t GetNumberOfValues() const { return values_.size(); }
    // The value's text: a string as it is, anything else as compact JSON; "" past the end. The
    // pointer stays valid until the next call or the parameter changes.
    const char* ParameterValue(size_t index) const;
    void ParameterJsonValue(Json::Value& out, size_t index) const;

    // Value typing of a received text: JSON arrays and objects stay structured, every other
    // text (words, numbers, booleans, quoted strings, broken JSON) stays the text as received.
    static Json::Value TypeValue(const std::string& text);

private:
    Param name_ = PARAM_NONE;
    mutable std::string buffer_;
    std::vector<Json::Value> values_;
};

} // namespace Quenta
