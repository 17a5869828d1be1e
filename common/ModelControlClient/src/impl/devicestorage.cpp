#include "impl/devicestorage.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace Veyra {

namespace {

constexpr std::size_t MaxGuidLength = 128;

bool isGuidCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '{' || c == '}';
}

} // namespace

bool IsSafeDeviceGuid(const std::string& guid)
{
    if (guid.empty() || guid.size() > MaxGuidLength)
        return false;
    for (char c : guid)
        if (!isGuidCharacter(c))
            return false;
    return true;
}

std::optional<std::filesystem::path> DeviceStorageFolder(const std::string& root, const std::string& guid)
{
    namespace fs = std::filesystem;
    if (!IsSafeDeviceGuid(guid))
        return std::nullopt;
    const fs::path folder = fs::path(root) / guid;
    std::error_code error;
    const fs::path resolvedRoot = fs::weakly_canonical(fs::path(root), error);
    if (error)
        return std::nullopt;
    // A GUID is one plain name: its folder leads out of the root only as a link. What is not
    // there, or is no link, lies in the root as it is named, with nothing more to resolve.
    struct stat entry {};
    if (::lstat(folder.c_str(), &entry) == 0 ? !S_ISLNK(entry.st_mode) : errno == ENOENT)
        return folder;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (error)
        return std::nullopt;
    const fs::path relative = resolved.lexically_relative(resolvedRoot);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return std::nullopt;
    return folder;
}

} // namespace Veyra
