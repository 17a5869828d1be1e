#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The control API's access secret: 256 random bits from the system's generator, made once per
// process and kept across restarts of the server. Every WebSocket handshake carries it in the
// query parameter below; the program hands it to its own page and writes it to a file only its
// user can read. Any thread.
namespace ControlApiAccess {

inline constexpr const char* QueryParameter = "secret";

// 64 lower-case hexadecimal digits; empty only when the system's generator failed, and then no
// handshake is admitted.
const QByteArray& Secret();

// Whether presented is the secret, in time that does not depend on where the two differ.
bool IsSecret(QByteArrayView presented);

// Whether the head of an HTTP request (its request line and headers, without the blank line)
// names a target whose query carries the secret.
bool HandshakeCarriesSecret(QByteArrayView head);

} // namespace ControlApiAccess
