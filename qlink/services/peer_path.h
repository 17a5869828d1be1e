#pragma once

#include <string>

namespace Quenta {

// Resolves a path that a peer sent under the storage root, so that no request can reach a file
// outside it (absolute paths elsewhere, ".." steps, links that lead out). Stateless; any thread.
// False when no root is set, the root does not exist, the path is empty or holds a NUL, or the
// resolved path lies outside the root. With `prefixRoot` every path, absolute ones included,
// is taken relative to the root (served put and get); without it an absolute path is taken as
// it stands and must lie under the root, a relative one is taken relative to the root.
bool ResolvePeerPath(const std::string& root, const std::string& peerPath, bool prefixRoot, std::string& resolved);

} // namespace Quenta
