#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>

// Where the cloud update reaches out to. Both are settings (environment variables) so that a
// test or a development machine points them at a loopback peer; the defaults reach nothing real.
namespace CloudSettings {

// "host:port" of the internet probe; empty (the default) means no probe, so no internet.
constexpr const char* ProbeSetting = "MALVENT_INTERNET_PROBE";
// The firmware index URL of the cloud file store.
constexpr const char* CloudInfoSetting = "MALVENT_CLOUD_INFO_URL";
// A reserved name that never resolves.
constexpr const char* DefaultCloudInfoUrl = "https://firmware.malvent.invalid/firmwareInfo.json";
// A PEM file of the certificate authorities the cloud update's HTTPS trusts in place of the
// system's store; unset (the default), the system's store.
constexpr const char* TrustStoreSetting = "MALVENT_CLOUD_CA_FILE";
// The seconds a download may bring fewer than StallMinimumBytes before it fails (1 to 3600,
// default 60); the gateway's downloads read the same setting.
constexpr const char* StallSetting = "MALVENT_DOWNLOAD_STALL_SECONDS";
constexpr int DefaultStallSeconds = 60;
constexpr int MaxStallSeconds = 3600;
constexpr qint64 StallMinimumBytes = 1024;
// "1" lets a download follow a redirect to another host; otherwise only redirects within the
// host are followed, and never from https to http.
constexpr const char* ForeignRedirectSetting = "MALVENT_CLOUD_ALLOW_REDIRECTS";
// The largest trust store file read.
constexpr qint64 MaxTrustStoreBytes = 1024 * 1024;

struct ProbeTarget {
    QString host;
    quint16 port = 0;
    bool IsSet() const { return !host.isEmpty() && port != 0; }
};

// Parses "host:port" ("[v6]:port" for an IPv6 address); an unset target when the text is empty or
// malformed (error says why when it is malformed).
ProbeTarget ParseProbeTarget(const QString& text, QString* error = nullptr);
// The probe target of the setting.
ProbeTarget InternetProbeTarget();
// The cloud index URL of the setting, or the default when it is unset or not an http(s) URL.
QUrl CloudInfoUrl();
// The authorities of the trust store setting; none when it is unset (the system's store serves).
// A file that cannot be read, is too large or holds no certificate gives an empty list, which
// trusts nothing (logged): a named store is never silently replaced by the system's.
std::optional<QList<QSslCertificate>> TrustedAuthorities();
// The stall time of the setting, or the default when it is unset or refused (logged).
int StallSeconds();
// Whether a redirect may lead to another host.
bool ForeignRedirectsAllowed();

} // namespace CloudSettings
