/*
 * Answers version questions from whichever source is in force and keeps the Windows 11 verdict as
 * one cached number. Install swaps the source and clears that number, so the next question is
 * worked out anew. The default source parses a settings string of three numbers.
 */
#include "Platform/os_version.h"

#include <QSettings>
#include <QStringList>

#include <atomic>

namespace {
std::atomic<const OsVersion*> installedVersion{nullptr};
// -1 not computed yet, else 0 or 1.
std::atomic<int> cachedWindows11{-1};
} // namespace

const OsVersion& OsVersion::Current()
{
    static const SettingOsVersion setting;
    const OsVersion* installed = installedVersion.load();
    return installed ? *installed : setting;
}

void OsVersion::Install(const OsVersion* source)
{
    installedVersion.store(source);
    cachedWindows11.store(-1);
}

bool OsVersion::IsWindows11OrLater()
{
    int cached = cachedWindows11.load();
    if (cached < 0) {
        const std::optional<OsVersionInfo> version = Current().RtlGetVersion();
        // A missing version counts as older and is cached like a real answer. 10.0.22631 gives 1,
        // 10.0.19045 gives 0.
        cached = version && (version->major > 10 || (version->major == 10 && version->build >= 22000)) ? 1 : 0;
        cachedWindows11.store(cached);
    }
    return cached == 1;
}

std::optional<OsVersionInfo> SettingOsVersion::RtlGetVersion() const
{
    const QString text = QSettings().value(SettingKey, QString::fromLatin1(DefaultVersion)).toString();
    const QStringList parts = text.split(QLatin1Char('.'));
    // "10.0" has only two parts and gives no answer.
    if (parts.size() != 3)
        return std::nullopt;
    OsVersionInfo info;
    quint32* fields[] = {&info.major, &info.minor, &info.build};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        *fields[i] = parts.at(i).toUInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return info;
}
