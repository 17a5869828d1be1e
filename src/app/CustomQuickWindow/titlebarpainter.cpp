#include "CustomQuickWindow/titlebarpainter.h"

#include "Platform/os_version.h"
#include "Platform/system_theme.h"
#include "Platform/title_bar_attributes.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

using TavrinShared::FormatLogMessage;

TitleBarPainter::ColorRef TitleBarPainter::ToColorRef(const QColor& color)
{
    return ColorRef(color.red()) | ColorRef(color.green()) << 8 | ColorRef(color.blue()) << 16;
}

bool TitleBarPainter::SystemIsDark()
{
    const std::optional<quint32> appsUseLightTheme = SystemTheme::Current().AppsUseLightTheme();
    return !appsUseLightTheme || *appsUseLightTheme == 0;
}

bool TitleBarPainter::IsDark(const QString& theme)
{
    if (theme == QLatin1String("dark")) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::updateWindowsAppearance",
                   FormatLogMessage("Set Windows title bar to Dark theme"));
        return true;
    }
    if (theme == QLatin1String("light")) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::updateWindowsAppearance",
                   FormatLogMessage("Set Windows title bar to Light theme"));
        return false;
    }
    const bool dark = SystemIsDark();
    TAVRIN_LOG(Debug, "CustomQuickWindow::updateWindowsAppearance",
               FormatLogMessage("Set Windows title bar to System theme, system is dark: {}", dark));
    return dark;
}

bool TitleBarPainter::ApplyDarkMode(WId window, bool dark)
{
    const qint32 result = TitleBarAttributes::Current().DwmSetWindowAttribute(
        window, TitleBarAttribute::UseImmersiveDarkMode, dark ? 1 : 0);
    if (result < 0) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::applyDarkModeToWindow",
                   FormatLogMessage("Failed to set Windows title bar theme, HRESULT: {}", result));
        return false;
    }
    return true;
}

bool TitleBarPainter::ApplyCaptionColors(WId window, ColorRef caption, ColorRef text)
{
    if (!OsVersion::IsWindows11OrLater())
        return false;
    TitleBarAttributes& attributes = TitleBarAttributes::Current();
    const qint32 captionResult = attributes.DwmSetWindowAttribute(window, TitleBarAttribute::CaptionColor, caption);
    if (captionResult < 0)
        TAVRIN_LOG(Warning, "CustomQuickWindow::applyCaptionColors",
                   FormatLogMessage("DWMWA_CAPTION_COLOR failed, HRESULT: {}", captionResult));
    const qint32 textResult = attributes.DwmSetWindowAttribute(window, TitleBarAttribute::TextColor, text);
    if (textResult < 0)
        TAVRIN_LOG(Warning, "CustomQuickWindow::applyCaptionColors",
                   FormatLogMessage("DWMWA_TEXT_COLOR failed, HRESULT: {}", textResult));
    return captionResult >= 0 && textResult >= 0;
}

bool TitleBarPainter::ApplyBorderColor(WId window, ColorRef border)
{
    if (!OsVersion::IsWindows11OrLater())
        return false;
    const qint32 result =
        TitleBarAttributes::Current().DwmSetWindowAttribute(window, TitleBarAttribute::BorderColor, border);
    if (result < 0) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::applyBorderColor",
                   FormatLogMessage("DWMWA_BORDER_COLOR failed, HRESULT: {}", result));
        return false;
    }
    return true;
}
