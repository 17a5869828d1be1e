#include "storage/jsonmodel_paths.h"

namespace Quenta::jsonmodel {

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> elements;
    size_t start = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        start = 1;
    if (start >= path.size())
        return elements;
    std::string current;
    for (size_t i = start; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/' || c == '\\') {
            if (!current.empty())
                elements.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // A trailing separator leaves an empty element: such a path names nothing.
    elements.push_back(current);
    return elements;
}

std::string JoinPath(const std::string& parent, const std::string& child)
{
    std::string joined = parent;
    if (joined.empty() || (joined.back() != '/' && joined.back() != '\\'))
        joined += '/';
    joined += child;
    for (char& c : joined)
        if (c == '\\')
            c = '/';
    return joined;
}

std::string PathOf(const std::vector<std::string>& elements, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count && i < elements.size(); ++i)
        path += "/" + elements[i];
    return path.empty() ? "/" : path;
}

bool IsEmptyNode(const Json::Value& node)
{
    if (node.isNull())
        return true;
    if (node.isObject() || node.isArray())
        return node.empty();
    return false;
}

std::string MemberText(const Json::Value& node, const char* name)
{
    if (!node.isObject())
        return std::string();
    const Json::Value* member = node.find(name, name + std::char_traits<char>::length(name));
    if (!member || !member->isString())
        return std::string();
    return member->asString();
}

} // namespace Quenta::jsonmodel
