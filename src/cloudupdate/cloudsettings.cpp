#include "cloudsettings.h"

#include "controlapi/caslogging.h"

#include <QFile>
#include <QHostAddress>

#include <algorithm>

namespace CloudSettings {

namespace {

// A host name is at most 253 characters; the rest is a colon and five digits.
constexpr qsizetype MaxTargetLength = 300;
constexpr qsizetype MaxUrlLength = 2048;

} // namespace

ProbeTarget ParseProbeTarget(const QString& text, QString* error)
{
    auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return ProbeTarget{};
    };
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ProbeTarget{};
    if (trimmed.size() > MaxTargetLength)
        return refuse(QStringLiteral("too long"));
    QString host;
    QString portText;
    if (trimmed.startsWith('[')) {
        const qsizetype close = trimmed.indexOf(QStringLiteral("]:"));
        if (close < 0)
            return refuse(QStringLiteral("expected [address]:port"));
        host = trimmed.mid(1, close - 1);
        portText = trimmed.mid(close + 2);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(QStringLiteral("not an IPv6 address"));
    } else {
        const qsizetype colon = trimmed.lastIndexOf(':');
        if (colon <= 0 || trimmed.indexOf(':') != colon)
            return refuse(QStringLiteral("expected host:port"));
        host = trimmed.left(colon);
        portText = trimmed.mid(colon + 1);
    }
    for (QChar c : host)
        if (c.isSpace() || c == '/' || c.isNull())
            return refuse(QStringLiteral("bad host"));
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || host.isEmpty())
        return refuse(QStringLiteral("bad port"));
    return ProbeTarget{host, static_cast<quint16>(port)};
}

ProbeTarget InternetProbeTarget()
{
    QString error;
    const ProbeTarget target = ParseProbeTarget(qEnvironmentVariable(ProbeSetting), &error);
    if (!error.isEmpty())
        CAS_LOG(Warning, "CloudSettings::InternetProbeTarget",
                std::string(ProbeSetting) + " refused (" + error.toStdString() + "): no internet probe");
    return target;
}

QUrl CloudInfoUrl()
{
    const QString text = qEnvironmentVariable(CloudInfoSetting).trimmed();
    if (!text.isEmpty() && text.size() <= MaxUrlLength) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            return url;
    }
    if (!text.isEmpty())
        CAS_LOG(Warning, "CloudSettings::CloudInfoUrl", std::string(CloudInfoSetting) + " refused: not an http(s) URL");
    return QUrl(QString::fromLatin1(DefaultCloudInfoUrl));
}

std::optional<QList<QSslCertificate>> TrustedAuthorities()
{
    const QString path = qEnvironmentVariable(TrustStoreSetting);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    QList<QSslCertificate> authorities;
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxTrustStoreBytes)
        authorities = QSslCertificate::fromData(file.read(MaxTrustStoreBytes), QSsl::Pem);
    if (authorities.isEmpty())
        CAS_LOG(Warning, "CloudSettings::TrustedAuthorities",
                std::string(TrustStoreSetting) + " names no readable certificate: no HTTPS server is trusted");
    return authorities;
}

int StallSeconds()
{
    const QString text = qEnvironmentVariable(StallSetting).trimmed();
    if (text.isEmpty())
        return DefaultStallSeconds;
    // Digits only, as the gateway's side reads the same setting.
    const bool digits = text.size() <= 9 && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    const int seconds = digits ? text.toInt() : 0;
    if (seconds >= 1 && seconds <= MaxStallSeconds)
        return seconds;
    CAS_LOG(Warning, "CloudSettings::StallSeconds",
            std::string(StallSetting) +
                " refused (not a whole number from 1 to 3600): " + std::to_string(DefaultStallSeconds) + " s stay");
    return DefaultStallSeconds;
}

bool ForeignRedirectsAllowed()
{
    return qEnvironmentVariable(ForeignRedirectSetting).trimmed() == QLatin1String("1");
}

} // namespace CloudSettings
