#pragma once

#include <QColor>
#include <QString>
#include <QWindow>

// The colours of a native title bar: the dark or light mode a colour scheme stands for ("dark",
// "light", or the system's setting for anything else), the default caption and text colours of
// each mode, and the window manager's attributes that carry them (caption, text and border
// colours only from Windows 11 on). A failed attribute is logged and reported. Keeps nothing;
// main thread, as the window attributes and the system theme source.
class TitleBarPainter {
public:
    // A colour as the window manager takes it: 0x00BBGGRR.
    using ColorRef = quint32;

    struct Colors {
        ColorRef caption;
        ColorRef text;
    };
    static constexpr Colors DarkDefaults{0x202020, 0xFFFFFF};
    static constexpr Colors LightDefaults{0xF3F3F3, 0x000000};

    static ColorRef ToColorRef(const QColor& color);
    // Dark unless the system says apps use the light theme.
    static bool SystemIsDark();
    // Whether the colour scheme draws a dark title bar.
    static bool IsDark(const QString& theme);

    static bool ApplyDarkMode(WId window, bool dark);
    // False before Windows 11, where the attributes do not exist.
    static bool ApplyCaptionColors(WId window, ColorRef caption, ColorRef text);
    static bool ApplyBorderColor(WId window, ColorRef border);
};
