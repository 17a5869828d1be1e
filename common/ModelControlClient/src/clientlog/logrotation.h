#pragma once

#include <string>

namespace Veyra::ClientLog {

// The client log's file name in its folder.
inline constexpr const char* FileName = "veyraClient.log";

// Keeps `count` files: path, then path.2 … path.count, oldest last (there is never a path.1).
// Each file moves one place back, the oldest is removed, and a file sink at everything (9) is
// registered under `path`, the file emptied. With a count of 1 or less nothing is renamed. A file
// operation or the opening that fails is an error line and false; nothing is registered then.
bool RotateLogFiles(const std::string& path, int count);

// The renaming part of a rotation, without logging (the log's own writer calls it under its lock):
// path.(count-1) … path move one place back and the oldest is removed. False with the failed
// operation in `error`; the files already moved stay moved.
bool ShiftLogFiles(const std::string& path, int count, std::string& error);

// Moves the file sink registered under `currentPath` to `newPath` with a rotation there. When the
// rotation fails the current sink stays as it was (false).
bool SwitchFileSink(const std::string& currentPath, const std::string& newPath, int count);

} // namespace Veyra::ClientLog
