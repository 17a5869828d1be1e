#pragma once
// The admission gate of one connection: whether its peer has authenticated (as a user, or with
// the maker word), which command words pass before that, and the longest line the peer may send
// now. Owned by its TcpSocket; any thread may call it (atomic flags).

#include "qlink_export.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Quenta {

class QLINK_API AdmissionGate {
public:
    // On a connection the peer opened, until the link is authenticated (and on a plain link, which
    // never is) a line may be at most kUnauthenticatedMaxLine long, unless a block size has been
    // negotiated. Connections this side opened take lines up to kDeviceMaxLine, the largest a
    // device sends (a whole parameter tree, a preset collection).
    static constexpr uint64_t kUnauthenticatedMaxLine = 64ull << 10;
    static constexpr uint64_t kDeviceMaxLine = 32ull << 20;

    // Which command words may pass before the link is authenticated: the switch to TLS and its
    // errors always; the authentication words only once the link is encrypted.
    static bool AllowedBeforeAuthentication(const std::string& word, bool encrypted);

    // Cleared, it clears the maker's authentication too.
    void Authenticated(bool on);
    bool Authenticated() const { return _authenticated.load(); }
    // Set, the link counts as authenticated.
    void MakerAuthenticated(bool on);
    bool MakerAuthenticated() const { return _makerAuthenticated.load(); }
    void MustAuthenticate(bool on) { _mustAuthenticate.store(on); }
    bool MustAuthenticate() const { return _mustAuthenticate.load(); }

    // The largest legal line follows the block size a transfer negotiated (plus the framing's
    // overhead), on any link, authenticated or not.
    void SetNegotiatedBlockSize(uint64_t blockSize);
    // openedHere: this side connected to the peer.
    uint64_t LineLimit(bool openedHere) const;

private:
    std::atomic<bool> _mustAuthenticate{false};
    std::atomic<bool> _authenticated{false};
    std::atomic<bool> _makerAuthenticated{false};
    std::atomic<uint64_t> _negotiatedMaxLine{0}; // 0: none negotiated
};

} // namespace Quenta
