/*
 * Makes one random secret on first use and checks what a connecting peer presents against it.
 * HandshakeCarriesSecret cuts the target out of the request line, decodes its query and hands the
 * one value it finds to IsSecret, which compares it with Secret. If the generator failed, the
 * secret is empty and IsSecret refuses every value, an empty one included.
 */
#include "accesssecret.h"

#include "caslogging.h"

#include <QUrl>
#include <QUrlQuery>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

namespace {

constexpr int SecretBytes = 32;

QByteArray MakeSecret()
{
    std::array<unsigned char, SecretBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        CAS_LOG(Critical, "ControlApiAccess::Secret",
                "No random bytes for the control API's secret: no connection will be admitted");
        return {};
    }
    QByteArray secret = QByteArray(reinterpret_cast<const char*>(bytes.data()), SecretBytes).toHex();
    // Wipes the raw bytes from the stack; a plain memset on a buffer nobody reads again could be
    // optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return secret;
}

} // namespace

namespace ControlApiAccess {

const QByteArray& Secret()
{
    // Initialised once, even when several threads call first together. An empty result is kept
    // too, with no second try.
    static const QByteArray secret = MakeSecret();
    return secret;
}

bool IsSecret(QByteArrayView presented)
{
    const QByteArray& secret = Secret();
    // The length is no secret (it is always the same); the content is compared in constant time.
    if (secret.isEmpty() || presented.size() != secret.size())
        return false;
    return CRYPTO_memcmp(presented.data(), secret.constData(), static_cast<size_t>(secret.size())) == 0;
}

bool HandshakeCarriesSecret(QByteArrayView head)
{
    const qsizetype lineEnd = head.indexOf(QByteArrayView("\r\n"));
    const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);
    // "GET <target> HTTP/1.1": exactly two spaces.
    const qsizetype first = requestLine.indexOf(' ');
    const qsizetype last = requestLine.lastIndexOf(' ');
    // Refuses a line with no space, an empty method, a single space or an empty target. "GET /
    // HTTP/1.1" passes with 3 and 5.
    if (first <= 0 || last <= first + 1)
        return false;
    const QByteArrayView target = requestLine.sliced(first + 1, last - first - 1);
    if (target.indexOf(' ') >= 0 || !target.startsWith('/'))
        return false;
    const QUrl url = QUrl::fromEncoded(target.toByteArray(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QUrlQuery query(url);
    const QStringList values = query.allQueryItemValues(QString::fromLatin1(QueryParameter), QUrl::FullyDecoded);
    // One value only: a second one could be read differently by another parser.
    return values.size() == 1 && IsSecret(values.first().toLatin1());
}

} // namespace ControlApiAccess
