#pragma once

#include "messages/param.h"

#include <json/value.h>

#include <cstdint>
#include <string>

namespace Quenta {

// One entry of a multi-value message: path, name, value, format, type, error and the flag and
// write-only marks. It answers GetParameter and GetJsonParameter as a message holding the same
// parameters would, at a fraction of a message's size (no header, no argument stores, no
// parameter list). A value owned by its message; one thread at a time (GetParameter of a
// structured value writes a text buffer).
class ValueEntry {
public:
    // A text parameter; null removes it. A text holding a JSON array or object is kept in its
    // compact form, as a message types such a text. Names outside the entry's set are ignored.
    void SetText(Param name, const char* text);
    // The value; null removes it.
    void SetValue(const Json::Value& value);
    void SetValue(Json::Value&& value);

    // The parameter's text, or nullptr when it is not set. A value that is no string reads as
    // its compact JSON.
    const char* GetParameter(Param name) const;
    // The parameter as JSON; null when it is not set.
    void GetJsonParameter(Json::Value& out, Param name) const;
    bool GetIsError(std::string& error) const;

    // Direct reads for the message's own writer.
    bool Has(Param name) const { return (present_ & Bit(name)) != 0; }
    const std::string* Text(Param name) const;
    const Json::Value* Value() const { return Has(PARAM_VALUE) ? &value_ : nullptr; }

private:
    static uint32_t Bit(Param name);
    std::string* Slot(Param name);

    uint32_t present_ = 0;
    std::string path_;
    std::string name_;
    std::string format_;
    std::string type_;
    std::string error_;
    std::string isFlags_;
    std::string writeOnly_;
    Json::Value value_;
    mutable std::string buffer_;
};

} // namespace Quenta
