#pragma once

#include <optional>

#include <QtGlobal>

// The desktop's light/dark preference for applications ("AppsUseLightTheme": 0 dark, anything
// else light). Each caller decides what a missing value means. Main thread; a test may install
// a scripted source for the process.
class SystemTheme {
public:
    virtual ~SystemTheme() = default;
    // The value now, read without caching; none when the desktop gives no answer.
    virtual std::optional<quint32> AppsUseLightTheme() const = 0;

    // The source in force: a test's, else the INI file when its setting is set, else the palette.
    static const SystemTheme& Current();
    // Installs a source (not owned; null restores the desktop's).
    static void Install(const SystemTheme* source);
};

// The INI file the setting MALVENT_SYSTEM_THEME_FILE names: the source in force while it is set.
class IniFileSystemTheme : public SystemTheme {
public:
    std::optional<quint32> AppsUseLightTheme() const override;
};

// The desktop's palette as the preference: a dark window colour means dark. No answer without a
// GUI application.
class PaletteSystemTheme : public SystemTheme {
public:
    std::optional<quint32> AppsUseLightTheme() const override;
};
