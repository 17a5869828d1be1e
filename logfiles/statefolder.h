#pragma once

#include <string>

namespace LogFiles {

// The user's folder for what programs keep between runs that is not their data (logs, histories):
// $XDG_STATE_HOME, or ~/.local/state when that is unset or not absolute, with the program's own
// folder name appended ("malvent"). Empty when neither the setting nor a home folder is known.
std::string StateFolder(const std::string& program = "malvent");

} // namespace LogFiles
