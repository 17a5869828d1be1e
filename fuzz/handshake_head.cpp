// The head of a control API handshake from any local program, as the handshake gate reads it:
// what it has buffered up to its limit, cut at the blank line, checked for the access secret.
// The word SECRET in the input stands for the process's real secret, so that heads which carry
// it reach the query's decoding as far as those that do not.
#include "fuzztarget.h"

#include "controlapi/accesssecret.h"
#include "controlapi/handshakegate.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The target reads what the gate reads: the page's own head passes, one wrong digit does not.
    const QByteArray secret = ControlApiAccess::Secret();
    QByteArray wrong = secret;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    Fuzz::Expect(ControlApiAccess::HandshakeCarriesSecret("GET /?secret=" + secret + " HTTP/1.1\r\nHost: 127.0.0.1"),
                 "the page's own handshake is refused");
    Fuzz::Expect(!ControlApiAccess::HandshakeCarriesSecret("GET /?secret=" + wrong + " HTTP/1.1\r\nHost: 127.0.0.1"),
                 "a wrong secret is admitted");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bytes.replace("SECRET", ControlApiAccess::Secret());
    // The gate peeks one byte past its limit and examines only a head that ends within it.
    const QByteArray head = bytes.left(HandshakeGate::MaxHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    ControlApiAccess::HandshakeCarriesSecret(QByteArrayView(head).first(end));
    return 0;
}
