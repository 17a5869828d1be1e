#pragma once
// Linux stand-in for the system's raw link-layer receive descriptor: whole Ethernet frames that
// reach this host, broadcasts included, read from an AF_PACKET socket. Stateless functions;
// each descriptor belongs to the one socket that opened it.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace Quenta {

// Opens a non-blocking descriptor that receives the IPv4 frames arriving on the named
// interface, or on every interface when the name is empty. Throws system_error("open") or
// system_error("bind") (an unknown interface name included).
int OpenLinkLayerSocket(const std::string& interfaceName);

// Reads one arriving frame of at most `size` bytes (a longer one is cut). Returns the byte
// count; 0 when nothing is waiting (or only a frame this host sent itself, which is skipped);
// -1 with `error` set to the system's error number when the read failed.
ssize_t ReceiveLinkLayerFrame(int descriptor, unsigned char* buffer, std::size_t size, int& error);

} // namespace Quenta
