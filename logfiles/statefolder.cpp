#include "statefolder.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace LogFiles {

std::string StateFolder(const std::string& program)
{
    // Relative paths in the setting are to be ignored, as the base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/" + program;
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/')
        home = variable;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        home = user->pw_dir;
    if (home.empty())
        return std::string();
    return home + "/.local/state/" + program;
}

} // namespace LogFiles
