#include "semanticversion.h"

#include "abslog.h"

#include <algorithm>
#include <regex>
#include <tuple>

namespace {
// Version texts come from packages and devices: a longer one is no version.
constexpr std::size_t kMaxVersionText = 256;
} // namespace

SemanticVersion::SemanticVersion(const std::string& text) : _text(text)
{
    Parse();
}

void SemanticVersion::Parse()
{
    if (_text.size() > kMaxVersionText) {
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Invalid version received:" << _text.substr(0, 64) << "endabsl";
        return;
    }
    static const std::regex strict(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(.*)$)");
    static const std::regex loose(R"((0|[1-9]\d*)(.*))");
    std::smatch match;
    if (std::regex_search(_text, match, strict) && match.position(0) == 0 &&
        static_cast<std::size_t>(match.length(0)) == _text.size()) {
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Valid semantic version received for validation: " << match.str(0)
                                       << "endabsl";
        const std::string minor = match.str(2);
        const std::string patch = match.str(3);
        AssignComponents(match.str(1), &minor, &patch);
        return;
    }
    if (std::regex_search(_text, match, loose)) {
        const std::string rest = match.str(2);
        AssignComponents(match.str(1), &rest, nullptr);
        ABSLoggable::GetInstance(WARNING) << "FWUPGRADE: received version for validation is: " << match.str(0)
                                          << ", but considering it to be:" << ToString() << "endabsl";
        return;
    }
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Invalid version received:" << _text << "endabsl";
}

void SemanticVersion::AssignComponents(const std::string& first, const std::string* second, const std::string* third)
{
    _major = std::stoi(first);
    if (second && !second->empty()) {
        std::string digits = *second;
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        _minor = std::stoi(digits);
    }
    if (third && !third->empty())
        _patch = std::stoi(*third);
}

bool SemanticVersion::operator==(const SemanticVersion& other) const
{
    return std::tie(_major, _minor, _patch) == std::tie(other._major, other._minor, other._patch);
}

bool SemanticVersion::operator<(const SemanticVersion& other) const
{
    return std::tie(_major, _minor, _patch) < std::tie(other._major, other._minor, other._patch);
}

std::string SemanticVersion::ToString() const
{
    return std::to_string(_major) + "." + std::to_string(_minor) + "." + std::to_string(_patch);
}
