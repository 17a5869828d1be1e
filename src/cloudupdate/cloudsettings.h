#pragma once

#include <QString>
#include <QUrl>

// Where the cloud update reaches out to. Both are settings (environment variables) so that a
// test or a development machine points them at a loopback peer; the defaults reach nothing real.
namespace CloudSettings {

// "host:port" of the internet probe; empty (the default) means no probe, so no internet.
constexpr const char* ProbeSetting = "MALVENT_INTERNET_PROBE";
// The firmware index URL of the cloud file store.
constexpr const char* CloudInfoSetting = "MALVENT_CLOUD_INFO_URL";
// A reserved name that never resolves.
constexpr const char* DefaultCloudInfoUrl = "https://firmware.malvent.invalid/firmwareInfo.json";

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

} // namespace CloudSettings
