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

DeviceStorageRoot::DeviceStorageRoot(const std::string& root) : root(root)
{
    namespace fs = std::filesystem;
    // Looked at first, resolved after: what the look found is then what the resolved name named
    // at least as late, as a preset storage that resolves the folder itself takes it.
    struct stat entry {};
    if (::stat(root.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        identified = true;
        rootDevice = static_cast<std::uint64_t>(entry.st_dev);
        rootInode = static_cast<std::uint64_t>(entry.st_ino);
    }
    std::error_code error;
    resolvedRoot = fs::weakly_canonical(fs::path(root), error);
    resolved = !error;
}

std::optional<DeviceFolder> DeviceStorageRoot::Folder(const std::string& guid) const
{
    namespace fs = std::filesystem;
    if (!IsSafeDeviceGuid(guid) || !resolved)
        return std::nullopt;
    DeviceFolder result{root / guid, std::nullopt};
    // A GUID is one plain name: its folder leads out of the root only as a link. What is not
    // there, or is no link, lies in the root as it is named, with nothing more to resolve.
    struct stat entry {};
    if (::lstat(result.folder.c_str(), &entry) == 0 ? !S_ISLNK(entry.st_mode) : errno == ENOENT) {
        if (identified)
            result.found = xClientPreset::ResolvedFolder{(resolvedRoot / guid).string(), rootDevice, rootInode};
        return result;
    }
    std::error_code error;
    const fs::path resolvedFolder = fs::weakly_canonical(result.folder, error);
    if (error)
        return std::nullopt;
    const fs::path relative = resolvedFolder.lexically_relative(resolvedRoot);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return std::nullopt;
    return result;
}

std::optional<std::filesystem::path> DeviceStorageFolder(const std::string& root, const std::string& guid)
{
    if (!IsSafeDeviceGuid(guid))
        return std::nullopt;
    if (auto found = DeviceStorageRoot(root).Folder(guid))
        return std::move(found->folder);
    return std::nullopt;
}

} // namespace Veyra
