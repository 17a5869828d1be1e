#include "services/peer_path.h"

#include <filesystem>

namespace Quenta {

namespace fs = std::filesystem;

namespace {

// True when `path` is `root` or lies below it, compared element by element.
bool IsWithin(const fs::path& root, const fs::path& path)
{
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end())
            break; // a root given with a trailing separator
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

} // namespace

bool ResolvePeerPath(const std::string& root, const std::string& peerPath, bool prefixRoot, std::string& resolved)
{
    if (root.empty() || peerPath.empty() || peerPath.find('\0') != std::string::npos)
        return false;
    std::error_code error;
    const fs::path base = fs::canonical(root, error);
    if (error)
        return false;
    const fs::path requested(peerPath);
    fs::path candidate;
    if (prefixRoot || requested.is_relative())
        candidate = base / requested.relative_path();
    else
        candidate = requested;
    const fs::path real = fs::weakly_canonical(candidate, error);
    if (error || !IsWithin(base, real))
        return false;
    resolved = real.string();
    return true;
}

} // namespace Quenta
