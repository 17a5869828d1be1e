#pragma once

#include <string>

// A version text read as major.minor.patch, ordered by those three numbers. A text of that form
// is read strictly; any other is read loosely from its first number (and logged). Construction
// throws std::invalid_argument or std::out_of_range when a number cannot be converted.
class SemanticVersion {
public:
    explicit SemanticVersion(const std::string& text);

    bool operator==(const SemanticVersion& other) const;
    bool operator<(const SemanticVersion& other) const;
    std::string ToString() const;

    const std::string& Text() const { return _text; }
    int Major() const { return _major; }
    int Minor() const { return _minor; }
    int Patch() const { return _patch; }

private:
    void Parse();
    void AssignComponents(const std::string& first, const std::string* second, const std::string* third);

    std::string _text;
    int _major = 0;
    int _minor = 0;
    int _patch = 0;
};
