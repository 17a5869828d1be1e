/*
 * Matches uname's machine field against two 64-bit ARM spellings; failure counts as no.
 */
#include "Platform/host_architecture.h"

#include <cstring>
#include <sys/utsname.h>

bool HostArchitecture::IsArm64Host()
{
    utsname name{};
    if (::uname(&name) != 0)
        return false;
    return std::strcmp(name.machine, "aarch64") == 0 || std::strcmp(name.machine, "arm64") == 0;
}
