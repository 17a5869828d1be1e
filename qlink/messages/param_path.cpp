#include "messages/param_path.h"

namespace Quenta {

PathSplit SplitLastElement(std::string_view path)
{
    PathSplit out;
    const size_t p = path.find_last_of("/\\");
    if (p == std::string_view::npos) {
        out.last = std::string(path);
        return out;
    }
    std::string_view before;
    if (p + 1 == path.size()) {
        out.last.assign(1, '.');
        before = path.substr(0, p);
    } else {
        out.last = std::string(path.substr(p + 1));
        before = path.substr(0, p + 1);
    }
    size_t end = before.size();
    while (end > 0 && IsPathSeparator(before[end - 1]))
        --end;
    if (end == 0 && !before.empty())
        end = 1; // the root stays
    out.rest = std::string(before.substr(0, end));
    return out;
}

std::string JoinFullPath(const std::string& objectPath, const std::string& name)
{
    std::string full;
    if (name.empty()) {
        full = objectPath;
    } else if (objectPath.empty()) {
        full = name;
    } else {
        full = objectPath;
        if (!IsPathSeparator(objectPath.back()) && !IsPathSeparator(name.front()))
            full += '/';
        full += name;
    }
    for (char& c : full)
        if (c == '\\')
            c = '/';
    return full;
}

} // namespace Quenta
