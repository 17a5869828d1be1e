/*
 * Picks the source of the light/dark preference and reads it. Current makes the choice anew on
 * each call: an installed source wins, and otherwise the configured path decides between file and
 * palette.
 */
#include "Platform/system_theme.h"

#include "files/system_theme_file.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace {
const SystemTheme* installedTheme = nullptr;
}

const SystemTheme& SystemTheme::Current()
{
    static const PaletteSystemTheme desktop;
    static const IniFileSystemTheme file;
    if (installedTheme)
        return *installedTheme;
    return SystemThemeFile::ConfiguredPath().isEmpty() ? static_cast<const SystemTheme&>(desktop) : file;
}

void SystemTheme::Install(const SystemTheme* source)
{
    installedTheme = source;
}

std::optional<quint32> PaletteSystemTheme::AppsUseLightTheme() const
{
    // The cast also fails when no application object exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return window.lightness() < 128 ? 0u : 1u;
}

std::optional<quint32> IniFileSystemTheme::AppsUseLightTheme() const
{
    return SystemThemeFile::AppsUseLightTheme(SystemThemeFile::ConfiguredPath());
}
