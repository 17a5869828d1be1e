/*
 * Keeps the current choice of a named list as an index and translates it to and from text. Names
 * are looked up through a hash map built once in the constructor, while reading a name goes
 * straight to the list by position. Indices from the default, a numeric text or a step pass
 * through Clamp before they are stored, so the stored index stays on a name as long as the list
 * has one. A write, a step or a reset ends by notifying the subscribers.
 */
#include "VenueDataModel/ParameterContainers/enumcontainer.h"

#include "modelcontract/formats/valueformats.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <algorithm>
#include <charconv>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Skips blanks and one '+', then lets from_chars stop at the first character that is no digit: "
// +12abc" gives 12, while "abc", an empty text and "3000000000" (beyond 32 bits) give nothing.
std::optional<int32_t> ReadLeadingInt32(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsBlank(*p))
        ++p;
    // from_chars takes a '-' but not a '+'.
    if (p < end && *p == '+') {
        // A digit must follow the plus; otherwise "+-5" would reach from_chars as "-5" and be
        // accepted.
        ++p;
        if (p == end || !IsDigit(*p))
            return std::nullopt;
    }
    int32_t number = 0;
    const auto result = std::from_chars(p, end, number);
    if (result.ec != std::errc())
        return std::nullopt;
    return number;
}

// Members are initialised in their declared order, so maxIndex takes the size from the parameter
// before names is moved from it. Three names give a maxIndex of 2. Keep maxIndex declared ahead of
// names.
EnumContainer::EnumContainer(std::string path, std::vector<std::string> names, int32_t defaultIndex,
                             std::string parentName, std::string parentClassName)
    : ParamContainer(std::move(path), std::move(parentName), std::move(parentClassName)),
      maxIndex(static_cast<int32_t>(names.size()) - 1),
      names(std::move(names))
{
    for (std::size_t i = 0; i < this->names.size(); ++i)
        indexByName[this->names[i]] = static_cast<int32_t>(i); // a repeated name keeps its later place
    const int32_t clamped = Clamp(defaultIndex);
    if (clamped != defaultIndex)
        TAVRIN_LOG(Warning, "EnumContainer::EnumContainer",
                   FormatLogMessage("Invalid default value detected for {}, original value: {}, clamping value to "
                                    "range, new default: {}",
                                    GetPath(), defaultIndex, clamped));
    this->defaultIndex = clamped;
    value = clamped;
}

int32_t EnumContainer::Clamp(int64_t index) const
{
    // With three names 7 becomes 2 and -4 becomes 0. Without names maxIndex is -1, so index 0
    // becomes -1, which GetValue answers with an empty text in the string format.
    if (index > maxIndex)
        return maxIndex;
    if (index < minIndex)
        return minIndex;
    return static_cast<int32_t>(index);
}

bool EnumContainer::SetNumeric(const std::string& text)
{
    const auto number = ReadLeadingInt32(text);
    if (!number)
        return false;
    const int32_t clamped = Clamp(*number);
    if (clamped != *number)
        TAVRIN_LOG(Warning, "EnumContainer::SetNumeric",
                   FormatLogMessage("Attempted to set virtual param enum to invalid value, Path: {}, original value: "
                                    "{}, clamping value to range, new value: {}",
                                    GetPath(), *number, clamped));
    value = clamped;
    return true;
}

void EnumContainer::SetValue(const std::string& text, int32_t format)
{
    if (format == ValueFormat::Number) {
        if (!SetNumeric(text))
            TAVRIN_LOG(
                Warning, "EnumContainer::SetValue",
                FormatLogMessage("Malformed value received for Virtual Parameter {}, value: {}", GetPath(), text));
    } else if (format == ValueFormat::String) {
        // Digits are an index; anything else (a sign included) is a name.
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
        // A digit text that fits 32 bits is settled as an index. One that doesn't, such as
        // "3000000000", fails SetNumeric and is then tried as a name.
        if (!digits || !SetNumeric(text)) {
            const auto found = indexByName.find(text);
            if (found != indexByName.end())
                value = found->second;
            else
                TAVRIN_LOG(Warning, "EnumContainer::SetValue",
                           FormatLogMessage("Attempted to set virtual param enum to invalid value, Path: {}, "
                                            "Attempted value set: {}",
                                            GetPath(), text));
        }
    } else {
        std::string formatName = FormatName(format);
        if (formatName.empty())
            formatName = std::to_string(format);
        TAVRIN_LOG(Warning, "EnumContainer::SetValue",
                   FormatLogMessage("Attempt to set virtual param enum with unsupported format, Path: {}, Attempted "
                                    "value set: {}, Attempted Format: {}",
                                    GetPath(), text, formatName));
    }
    NotifySubscribers();
}

std::string EnumContainer::GetValue(int32_t format) const
{
    // Reading is wider than writing: formats that SetValue refuses still get the index here.
    if (format != ValueFormat::String)
        return std::to_string(value);
    if (value < 0 || static_cast<std::size_t>(value) >= names.size())
        return std::string(); // only an enum without names (which the factory refuses)
    return names[static_cast<std::size_t>(value)];
}

void EnumContainer::BumpValue(int32_t steps)
{
    // The sum is made in 64 bits, so index 2 plus 2147483647 steps can't overflow before Clamp
    // brings it back to the last name.
    value = Clamp(static_cast<int64_t>(value) + steps);
    NotifySubscribers();
}

void EnumContainer::ResetToDefault()
{
    value = defaultIndex;
    NotifySubscribers();
}

QString EnumContainer::ClassText() const
{
    return QStringLiteral("enum");
}

QString EnumContainer::DefaultText() const
{
    return QString::number(defaultIndex);
}

QString EnumContainer::MinText() const
{
    return QString::number(minIndex);
}

QString EnumContainer::MaxText() const
{
    return QString::number(maxIndex);
}

QJsonArray EnumContainer::EnumsArray() const
{
    QJsonArray array;
    for (const auto& name : names)
        array.append(QString::fromStdString(name));
    return array;
}
