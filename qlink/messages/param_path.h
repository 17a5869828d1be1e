#pragma once

#include <string>
#include <string_view>

namespace Quenta {

// File-system-style parameter paths, in which "/" and the backslash both separate elements.

// The last element of a path (the text after its last separator; "." when the path ends in a
// separator) and the rest (the text before that element without trailing separators, except
// that a root separator remains).
struct PathSplit {
    std::string rest;
    std::string last;
};
PathSplit SplitLastElement(std::string_view path);

// The full path of a parameter: the object path and the name joined with one "/" (none added
// when the object path already ends with a separator or the name begins with one), every
// backslash turned into "/". An empty name gives the object path, an empty object path the name.
std::string JoinFullPath(const std::string& objectPath, const std::string& name);

inline bool IsPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace Quenta
