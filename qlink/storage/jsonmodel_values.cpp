#include "storage/jsonmodel.h"

#include "services/isubscriptionservice.h"
#include "storage/jsonmodel_paths.h"
#include "storage/presetsimpl.h"
#include "util/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Quenta {

using namespace jsonmodel;

namespace {
constexpr int kLock = 0x200;
constexpr double kLargestDouble = std::numeric_limits<double>::max();
constexpr double kLowestDouble = std::numeric_limits<double>::lowest();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

const char* const kTrueWords[] = {"true", "one", "on", "yes", "1"};
const char* const kFalseWords[] = {"false", "zero", "off", "no", "0"};

// Whole-text Base64: groups of four alphabet characters, the last one padded with at most two "=".
bool IsBase64Pattern(const std::string& text)
{
    if (text.size() % 4 != 0)
        return false;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (size_t i = 0; i + padding < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet)
            return false;
    }
    return true;
}

// The JSON library's text of a value; arrays and objects throw, as callers expect.
std::string Text(const Json::Value& value)
{
    return value.asString();
}

// A number as a JSON value: integral values as 32-bit integers (outside 32 bits it throws),
// others as doubles.
Json::Value NumberResult(double x)
{
    if (std::isfinite(x) && x == std::trunc(x)) {
        if (x < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
            x > static_cast<double>(std::numeric_limits<int32_t>::max()))
            throw std::range_error("integral value outside 32 bits");
        return Json::Value(static_cast<int32_t>(x));
    }
    return Json::Value(x);
}

double DoubleBound(const Json::Value& node, const char* name, double fallback)
{
    if (!node.isObject() || !node.isMember(name))
        return fallback;
    return node[name].asDouble();
}

int64_t Int64Bound(const Json::Value& node, const char* name, int64_t fallback)
{
    if (!node.isObject() || !node.isMember(name))
        return fallback;
    return node[name].asInt64();
}

// A double rounded to the nearest 64-bit integer, held inside the type's range.
int64_t NearestInt64(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= static_cast<double>(kInt64Min))
        return kInt64Min;
    if (x >= static_cast<double>(kInt64Max))
        return kInt64Max;
    return std::llround(x);
}

std::string HexFloat(double x)
{
    std::ostringstream out;
    out << std::hexfloat << x;
    return out.str();
}

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

std::string FormatName(Format f)
{
    switch (f) {
    case Format::Norm:
        return "norm";
    case Format::Number:
        return "number";
    case Format::String:
        return "string";
    default:
        return "variant";
    }
}
} // namespace

// ---------------------------------------------------------------- reading

IStorage::STATUS JsonModel::GetValueForPath(const char* path, const char* format, Json::Value& value)
{
    if (!path)
        return InvalidPath;
    const Format f = ParseFormat(format, true);
    if (f == Format::Invalid)
        return InvalidFormat;
    const std::string fmt = FormatName(f);
    const Json::Value& node = valueForPath(path);
    if (IsEmptyNode(node))
        return InvalidPath;
    if (IsInsideWriteOnly(path))
        return PathWriteonly;
    if (node.isArray()) {
        value = node;
        return PathOk;
    }
    if (node.isObject()) {
        if (MemberText(node, ".access") == "wo")
            return PathWriteonly;
        if (node.isMember(".default"))
            value = node[".default"];
        if (node.isMember(".value"))
            value = node[".value"];
        const std::string type = node.isMember(".type") ? Text(node[".type"]) : "string";
        if (type == "block" || type == "byte_array" || type == "dstring")
            return ProcessBlockGet(fmt);
        if (type == "boolean")
            return ProcessBooleanGet(fmt, value);
        if (type == "enum")
            return ProcessEnumGet(node, fmt, value);
        if (type == "float")
            return ProcessFloatGet(node, fmt, value);
        if (type == "integer")
            return ProcessIntegerGet(node, fmt, value);
        return ProcessStringGet(fmt, value);
    }
    value = node;
    if (node.isString())
        return ProcessStringGet(fmt, value);
    if (node.isNumeric())
        return ProcessFloatGet(Json::Value(), fmt, value);
    if (node.isBool())
        return ProcessBooleanGet(fmt, value);
    return PathOk;
}

IStorage::STATUS JsonModel::GetValueForPath(const char* path, const char* format, std::string& value)
{
    return GetStringForPath(path, format, value);
}

IStorage::STATUS JsonModel::GetStringForPath(const char* path, const char* format, std::string& value)
{
    if (!_root.isObject())
        return NoModel;
    Json::Value json;
    IStorage& self = *this;
    const STATUS status = self.GetValueForPath(path, format, json);
    value = Text(json);
    return status;
}

IStorage::STATUS JsonModel::ProcessBooleanGet(const std::string& format, Json::Value& value)
{
    const std::string text = AsciiLower(Text(value));
    const bool on = !(text.empty() || text == "false" || text == "0");
    if (format == "norm" || format == "number")
        value = Json::Value(on ? 1 : 0);
    else
        value = Json::Value(on);
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessStringGet(const std::string& format, Json::Value& value)
{
    if (format == "norm")
        return InvalidFormat;
    if (format == "number")
        value = NumberResult(stod(Text(value)));
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessFloatGet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    if (format == "string") {
        if (!value.isString())
            value = Json::Value(Text(value));
        return PathOk;
    }
    double x = stod(Text(value));
    if (format == "norm") {
        const double min = DoubleBound(node, ".min", 0);
        const double top = std::max(min, DoubleBound(node, ".max", kLargestDouble));
        x = (x - min) / (top - min);
    }
    value = NumberResult(x);
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessIntegerGet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    if (format == "string") {
        value = Json::Value(Text(value));
        return PathOk;
    }
    return ProcessFloatGet(node, format, value);
}

IStorage::STATUS JsonModel::ProcessEnumGet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    const int32_t min = node.isMember(".min") ? node[".min"].asInt() : 0;
    if (value.isNull()) {
        if (format == "string" || format == "variant")
            value = Json::Value("");
        else
            value = Json::Value(
                static_cast<Json::Int>(node.isMember(".min") ? TextToInt64(Text(node[".min"]).c_str()) : 0));
        return PathOk;
    }
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return PathOk;
    const int64_t n = enums.size();
    std::string t = Text(value);
    const bool integerZero =
        (value.type() == Json::intValue || value.type() == Json::uintValue) && value.asInt64() == 0;
    if ((value.isString() && t.empty()) || integerZero)
        t = std::to_string(min);
    if (format == "norm") {
        // A single name has no span; it reads as the bottom of the range.
        value = n > 1 ? NumberResult((stod(t) - min) / static_cast<double>(n - 1)) : Json::Value(0);
    } else if (format == "number") {
        value = Json::Value(static_cast<Json::Int64>(NearestInt64(stod(t))));
    } else {
        const int64_t v = TextToInt64(t.c_str());
        if (v < min || v >= min + n)
            return ValueOutOfRange;
        if (format == "string")
            value = Json::Value(Text(enums[static_cast<Json::ArrayIndex>(v - min)]));
        else
            value = Json::Value(static_cast<Json::Int64>(v));
    }
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessBlockGet(const std::string& format)
{
    return (format == "norm" || format == "number") ? InvalidFormat : PathOk;
}

IStorage::STATUS JsonModel::ProcessFlagsGet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    Json::Value listed(node);
    listed[".enums"] = node.isMember(".flags") ? node[".flags"] : Json::Value(Json::arrayValue);
    listed.removeMember(".min");
    return ProcessEnumGet(listed, format, value);
}

// ---------------------------------------------------------------- writing

IStorage::STATUS JsonModel::SetValueForPath(const char* path, const char* format, const char* value,
                                            bool /*enforceAccess*/)
{
    IStorage& self = *this;
    return self.SetValueForPath(path, format, value ? Json::Value(value) : Json::Value(), true);
}

IStorage::STATUS JsonModel::SetValueForPath(const char* path, const char* format, Json::Value value, bool enforceAccess)
{
    if (!path)
        return InvalidPath;
    const Format f = ParseFormat(format, false);
    if (f == Format::Invalid)
        return InvalidFormat;
    const std::string fmt = FormatName(f);
    Json::Value& node = valueForPath(path);
    if (IsEmptyNode(node))
        return InvalidPath;
    if (node.isObject())
        return SetDescriptorValue(node, path, fmt, value, enforceAccess);

    const auto elements = SplitPath(path);
    const size_t count = elements.size();
    const std::string last = count >= 1 ? elements[count - 1] : std::string();
    const std::string arrayName = count >= 2 ? elements[count - 2] : std::string();
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6012I SetValueForPath arrayName", arrayName);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6013I SetValueForPath indexName", last);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6014I SetValueForPath parentPath",
                       PathOf(elements, count >= 2 ? count - 2 : 0));
    if (last == ".flags" || last == ".enums" || arrayName == ".flags" || arrayName == ".enums")
        return ProcessListEntry(path, fmt, value, enforceAccess);
    return ProcessAttribute(path, fmt, value, enforceAccess);
}

IStorage::STATUS JsonModel::SetDescriptorValue(Json::Value& node, const std::string& path, const std::string& format,
                                               Json::Value& value, bool enforceAccess)
{
    const std::string access = node.isMember(".access") ? MemberText(node, ".access") : "rw";
    if (access == "c")
        return PathConstant;
    const int flags = GetFlagInt(node);
    if (enforceAccess) {
        if (access == "ro")
            return PathReadonly;
        if (flags & kLock)
            return PathLocked;
    }
    const std::string type = node.isMember(".type") ? Text(node[".type"]) : "string";
    const bool structured = value.isNull() || value.isArray() || value.isObject();
    const bool isReal = value.type() == Json::realValue;
    const bool isInteger = value.type() == Json::intValue || value.type() == Json::uintValue;
    STATUS status = PathOk;
    if (type == "block" || type == "byte_array") {
        status = ProcessBlockSet(node, format, value);
    } else if (type == "boolean") {
        if (structured)
            status = ValueOutOfRange;
        else if (value.isString())
            status = ProcessBooleanSet(format, value);
        else if (isReal)
            status = ProcessBooleanSetAsDouble(format, value);
        else if (isInteger)
            status = ProcessBooleanSetAsInteger(value);
    } else if (type == "enum") {
        if (structured || value.isBool())
            status = ValueOutOfRange;
        else if (value.isString())
            status = ProcessEnumSet(node, format, value);
        else if (isReal)
            status = ProcessEnumSetAsDouble(node, format, value);
        else
            status = ProcessEnumSetAsInteger(node, format, value);
    } else if (type == "float") {
        if (structured || value.isBool())
            status = ValueOutOfRange;
        else if (value.isString())
            status = ProcessFloatSet(node, format, value);
        else
            status = ProcessFloatSetAsDouble(node, format, value);
    } else if (type == "integer") {
        if (structured || value.isBool())
            status = ValueOutOfRange;
        else if (value.isString())
            status = ProcessIntegerSet(node, format, value);
        else if (isReal)
            status = ProcessIntegerSetAsDouble(node, format, value);
        else
            status = ProcessIntegerSetAsInteger(node, format, value);
    } else if (type == "string" || type == "dstring") {
        status = ProcessStringSet(node, format, value);
    } else {
        status = PathDisabled;
    }
    if (status != PathOk)
        return status;

    const Json::Value current = node.isMember(".value")     ? node[".value"]
                                : node.isMember(".default") ? node[".default"]
                                                            : Json::Value();
    if (current == value)
        return PathOk;
    node[".value"] = value;
    if (_presets)
        _presets->ValueChanged(path.c_str(), format.c_str());
    if (_subscriptionService && !(flags & kLock) && access != "wo") {
        const std::string text = ConvertJsonValueToString(value);
        _subscriptionService->ValueChanged(path.c_str(), format.c_str(), text.c_str(), type.c_str(), true,
                                           weak_from_this());
        LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6010I SetValueForPath _subscriptionService->ValueChanged Path",
                           path);
        LogAtLevelWithText(Quenta::LogLevel::Detail,
                           "QN6011I SetValueForPath _subscriptionService->ValueChanged newval", Text(value));
    }
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessAttribute(const std::string& path, const std::string& format, Json::Value& value,
                                             bool enforceAccess)
{
    const auto elements = SplitPath(path);
    const std::string attribute = elements.empty() ? std::string() : elements.back();
    const std::string parentPath = PathOf(elements, elements.empty() ? 0 : elements.size() - 1);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6006I ProcessAttribute fullPath", path);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6007I ProcessAttribute parentPath", parentPath);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6008I ProcessAttribute attribute", attribute);
    if (attribute.empty() || attribute[0] != '.')
        return InvalidPath;
    if (enforceAccess || attribute == ".dynamic")
        return AttributeDisabled;
    Json::Value& parent = valueForPath(parentPath);
    if (!parent.isObject() || parent.empty())
        return InvalidPath;
    const Json::Value& dynamic = parent[".dynamic"];
    if (!dynamic.isBool() || !dynamic.asBool())
        return AttributeDisabled;
    parent[attribute] = value;
    if (_presets)
        _presets->ValueChanged(path.c_str(), format.c_str());
    if (_subscriptionService) {
        const std::string text = ConvertJsonValueToString(value);
        _subscriptionService->ValueChanged(path.c_str(), format.c_str(), text.c_str(), true, weak_from_this());
        LogAtLevel(Quenta::LogLevel::Detail, "QN6009I ProcessAttribute _subscriptionService->ValueChanged");
    }
    return PathOk;
}

// A write to a descriptor's ".flags" or ".enums" list replaces one entry. The list is named by
// the path; the value is an object with one member: the entry's index (from 0) and its new text.
IStorage::STATUS JsonModel::ProcessListEntry(const std::string& path, const std::string& format, Json::Value& value,
                                             bool enforceAccess)
{
    const auto elements = SplitPath(path);
    if (elements.size() < 2 || (elements.back() != ".flags" && elements.back() != ".enums"))
        return InvalidPath;
    const std::string listName = elements.back();
    Json::Value& descriptor = valueForPath(PathOf(elements, elements.size() - 1));
    if (!descriptor.isObject())
        return InvalidPath;
    const Json::Value& dynamic = descriptor[".dynamic"];
    if (enforceAccess || !dynamic.isBool() || !dynamic.asBool())
        return AttributeDisabled;
    Json::Value& list = descriptor[listName];
    if (!value.isObject() || value.size() != 1)
        return ValueOutOfRange;
    const std::string indexText = value.getMemberNames().front();
    const Json::Value& entry = value[indexText];
    if (indexText.empty() || !std::all_of(indexText.begin(), indexText.end(), ::isdigit) || indexText.size() > 9 ||
        !entry.isString())
        return ValueOutOfRange;
    const auto index = static_cast<Json::ArrayIndex>(std::stoul(indexText));
    if (index >= list.size())
        return ValueOutOfRange;
    if (list[index].isString() && list[index].asString() == entry.asString())
        return PathOk;
    list[index] = entry;
    if (_presets)
        _presets->ValueChanged(path.c_str(), format.c_str());
    if (_subscriptionService) {
        const std::string text = entry.asString();
        _subscriptionService->ValueChanged(path.c_str(), format.c_str(), text.c_str(), listName.c_str(), true,
                                           weak_from_this());
        LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6015I SetValueForPath _subscriptionService->ValueChanged Path",
                           path);
        LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6016I SetValueForPath _subscriptionService->ValueChanged value",
                           text);
    }
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessBlockSet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    if (format == "norm" || format == "number")
        return InvalidFormat;
    const std::string text = Text(value);
    if (text.size() % 4 != 0 || !IsBase64Pattern(text))
        return ValueOutOfRange;
    const uint64_t min = node.isMember(".min") ? node[".min"].asUInt64() : 0;
    const uint64_t top = std::max(min, node.isMember(".max") ? node[".max"].asUInt64() : 0);
    if ((min != 0 && text.size() < min) || (top != 0 && text.size() > top))
        return ValueOutOfRange;
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessBooleanSet(const std::string& format, Json::Value& value)
{
    const std::string text = value.asString();
    if (format == "string" || format == "variant") {
        for (const char* word : kTrueWords)
            if (value == Json::Value(word)) {
                value = Json::Value(true);
                return PathOk;
            }
        for (const char* word : kFalseWords)
            if (value == Json::Value(word)) {
                value = Json::Value(false);
                return PathOk;
            }
        if (!IsNumberText(text))
            return ValueOutOfRange;
        value = Json::Value(stod(text) != 0);
        return PathOk;
    }
    if (!IsNumberText(text))
        return ValueOutOfRange;
    value = Json::Value(stod(text));
    return ProcessBooleanSetAsDouble(format, value);
}

IStorage::STATUS JsonModel::ProcessBooleanSetAsDouble(const std::string& format, Json::Value& value)
{
    const double x = value.asDouble();
    if (format == "norm") {
        if (x < 0 || x > 1)
            return ValueOutOfRange;
        value = Json::Value(x >= 0.5);
    } else {
        value = Json::Value(x != 0);
    }
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessBooleanSetAsInteger(Json::Value& value)
{
    if (!value.isInt64() || !value.isUInt64())
        return ValueOutOfRange;
    value = Json::Value(value.asInt64() != 0);
    return PathOk;
}

namespace {
// A number set on a float descriptor: a "norm" value from 0 to 1 scaled onto the range (from 0
// without ".min"), any other within it (every number down to the lowest double without ".min").
bool DoubleInRange(const Json::Value& node, const std::string& format, double& x)
{
    if (format == "norm") {
        const double min = DoubleBound(node, ".min", 0);
        const double top = std::max(min, DoubleBound(node, ".max", kLargestDouble));
        if (x < 0 || x > 1)
            return false;
        x = x * (top - min) + min;
        return true;
    }
    const double min = DoubleBound(node, ".min", kLowestDouble);
    const double top = std::max(min, DoubleBound(node, ".max", kLargestDouble));
    return x >= min && x <= top;
}

// The number a text sets on a float or integer descriptor, as DoubleInRange takes it.
// False when the text is no number or falls outside.
bool NumberFromText(const Json::Value& node, const std::string& format, const std::string& text, double& x)
{
    if (!IsNumberText(text))
        return false;
    x = JsonModel::stod(text);
    return DoubleInRange(node, format, x);
}

// An integer descriptor's range: every 64-bit integer where it has no bounds.
std::pair<int64_t, int64_t> Int64Range(const Json::Value& node)
{
    const int64_t min = Int64Bound(node, ".min", kInt64Min);
    return {min, std::max(min, Int64Bound(node, ".max", kInt64Max))};
}

// A "norm" double from 0 to 1 scaled onto an integer descriptor's range (from 0 without ".min").
bool NormToInt64(const Json::Value& node, double x, Json::Value& value)
{
    const int64_t min = Int64Bound(node, ".min", 0);
    const int64_t top = std::max(min, Int64Bound(node, ".max", kInt64Max));
    if (x < 0 || x > 1)
        return false;
    value = Json::Value(static_cast<Json::Int64>(
        NearestInt64(x * (static_cast<double>(top) - static_cast<double>(min)) + static_cast<double>(min))));
    return true;
}
} // namespace

IStorage::STATUS JsonModel::ProcessFloatSet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    double x = 0;
    if (!NumberFromText(node, format, value.asString(), x))
        return ValueOutOfRange;
    value = Json::Value(HexFloat(x));
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessFloatSetAsDouble(const Json::Value& node, const std::string& format,
                                                    Json::Value& value)
{
    double x = value.asDouble();
    if (!DoubleInRange(node, format, x))
        return ValueOutOfRange;
    if (format == "norm")
        value = Json::Value(x);
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessIntegerSet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    double x = 0;
    if (!NumberFromText(node, format, value.asString(), x))
        return ValueOutOfRange;
    const int64_t nearest = NearestInt64(x);
    if (!FitsInt32(nearest))
        return ValueOutOfRange;
    value = Json::Value(static_cast<Json::Int>(nearest));
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessIntegerSetAsDouble(const Json::Value& node, const std::string& format,
                                                      Json::Value& value)
{
    const double x = value.asDouble();
    if (format == "norm")
        return NormToInt64(node, x, value) ? PathOk : ValueOutOfRange;
    const auto [min, top] = Int64Range(node);
    if (x < static_cast<double>(min) || x > static_cast<double>(top))
        return ValueOutOfRange;
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessIntegerSetAsInteger(const Json::Value& node, const std::string& format,
                                                       Json::Value& value)
{
    // Any signed 64-bit integer may be written; the bounds decide the rest.
    if (!value.isInt64())
        return ValueOutOfRange;
    const int64_t v = value.asInt64();
    const auto [min, top] = Int64Range(node);
    if (format == "norm") {
        if (v != 0 && v != 1)
            return ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int64>(v == 0 ? min : top));
        return PathOk;
    }
    if (v < min || v > top)
        return ValueOutOfRange;
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessStringSet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    if (format == "norm")
        return InvalidFormat;
    if (format == "number") {
        value = NumberResult(stod(Text(value)));
        return PathOk;
    }
    const int64_t min = node.isMember(".min") ? TextToInt64(Text(node[".min"]).c_str()) : 0;
    const int64_t top = std::max(min, node.isMember(".max") ? TextToInt64(Text(node[".max"]).c_str()) : 0);
    const auto length = static_cast<int64_t>(Text(value).size());
    if ((min != 0 && length < min) || (top != 0 && length > top))
        return ValueOutOfRange;
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessEnumSet(const Json::Value& node, const std::string& format, Json::Value& value)
{
    if (!node.isMember(".enums"))
        return PathOk;
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return InvalidPath;
    const double min = DoubleBound(node, ".min", 0);
    const double highest = static_cast<double>(enums.size()) + min - 1;
    const std::string text = value.asString();
    const bool numeric = IsNumberText(text);
    if (format == "norm" || format == "number") {
        if (!numeric)
            return ValueOutOfRange;
        const double x = stod(text);
        double result;
        if (format == "norm") {
            if (x < 0 || x > 1)
                return ValueOutOfRange;
            result = x * (highest - min) + min;
        } else {
            if (x < min || x > highest)
                return ValueOutOfRange;
            result = x;
        }
        const int64_t nearest = NearestInt64(result);
        if (!FitsInt32(nearest))
            return ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int>(nearest));
        return PathOk;
    }
    if (format == "variant" && numeric) {
        const int64_t g = NearestInt64(stod(text));
        if (static_cast<double>(g) < min || static_cast<double>(g) > highest || !FitsInt32(g))
            return ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int>(g));
        return PathOk;
    }
    for (Json::ArrayIndex i = 0; i < enums.size(); ++i) {
        if (enums[i].isString() && enums[i].asString() == text) {
            value = Json::Value(static_cast<double>(i) + min);
            return PathOk;
        }
    }
    return ValueOutOfRange;
}

IStorage::STATUS JsonModel::ProcessEnumSetAsDouble(const Json::Value& node, const std::string& format,
                                                   Json::Value& value)
{
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return InvalidPath;
    const double x = value.asDouble();
    if (format == "norm")
        return NormToInt64(node, x, value) ? PathOk : ValueOutOfRange;
    // Without ".min" the lowest is the smallest normal double taken as an integer: 0. A
    // negative value is held there, where reading it as a name can find one.
    const int64_t min = Int64Bound(node, ".min", 0);
    const int64_t top = std::max(min, Int64Bound(node, ".max", kInt64Max));
    if (x < static_cast<double>(min))
        value = Json::Value(static_cast<Json::Int64>(min));
    else if (x > static_cast<double>(top))
        value = Json::Value(static_cast<Json::Int64>(top));
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessEnumSetAsInteger(const Json::Value& node, const std::string& format,
                                                    Json::Value& value)
{
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return InvalidPath;
    if (!value.isInt64())
        return ValueOutOfRange;
    const int64_t v = value.asInt64();
    const auto [min, top] = Int64Range(node);
    if (format == "norm") {
        if (v != 0 && v != 1)
            return ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int64>(v == 0 ? min : top));
        return PathOk;
    }
    if (v < min)
        value = Json::Value(static_cast<Json::Int64>(min));
    else if (v > top)
        value = Json::Value(static_cast<Json::Int64>(top));
    return PathOk;
}

} // namespace Quenta
