#pragma once

// The host's processor, as the platform reports it (not what this program was built for).
namespace HostArchitecture {

// True on a 64-bit ARM host.
bool IsArm64Host();

} // namespace HostArchitecture
