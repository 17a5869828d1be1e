#pragma once

#include <optional>

#include <QtGlobal>

// The operating system's version as the version query reports it. This desktop has no such
// query: the version is a setting ("platform/osVersion", "major.minor.build"), by default one
// that has every title bar feature. Main thread; a test may install a scripted source.
struct OsVersionInfo {
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
};

class OsVersion {
public:
    static constexpr const char* SettingKey = "platform/osVersion";
    static constexpr const char* DefaultVersion = "10.0.22631";

    virtual ~OsVersion() = default;
    // None when the query is not available.
    virtual std::optional<OsVersionInfo> RtlGetVersion() const = 0;

    static const OsVersion& Current();
    // Installs a source (not owned; null restores the setting). Drops the cached answer of
    // IsWindows11OrLater.
    static void Install(const OsVersion* source);
    // Build 22000 of version 10 or anything later; computed once per installed source.
    static bool IsWindows11OrLater();
};

// The setting above; an unreadable value counts as no answer.
class SettingOsVersion : public OsVersion {
public:
    std::optional<OsVersionInfo> RtlGetVersion() const override;
};
