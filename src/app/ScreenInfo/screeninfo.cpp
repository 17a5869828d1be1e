/*
 * Turns the followed screen's geometry and DPI into properties that announce their own changes. A
 * new screen enters through onCurrentScreenChanged, which moves the signal connections over and
 * then runs the same two slots those signals call later. The geometry slot stores the long and
 * short sides, and the DPI slot divides them by the reference sizes, so geometry has to be read
 * first. Values pass through setters that drop equal ones, which makes repeated publishing
 * harmless.
 */
#include "ScreenInfo/screeninfo.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

using TavrinShared::FormatLogMessage;

ScreenInfo* ScreenInfo::instance()
{
    // The lambda makes the initial read part of the static's one-time initialisation, so it runs
    // once however often the accessor is called.
    static ScreenInfo* const info = [] {
        static ScreenInfo object;
        object.onCurrentScreenChanged(QGuiApplication::primaryScreen());
        return &object;
    }();
    if (!info->m_screen && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        info->onCurrentScreenChanged(QGuiApplication::primaryScreen());
    return info;
}

void ScreenInfo::setValue(double& member, double value, void (ScreenInfo::*changed)(double))
{
    if (member == value)
        return;
    // Stored before the signal goes out, so a directly connected slot that reads the property back
    // gets the new value.
    member = value;
    emit(this->*changed)(value);
}

void ScreenInfo::setWidth(double width)
{
    setValue(m_width, width, &ScreenInfo::widthChanged);
}

void ScreenInfo::setHeight(double height)
{
    setValue(m_height, height, &ScreenInfo::heightChanged);
}

void ScreenInfo::setAvailableWidth(double availableWidth)
{
    setValue(m_availableWidth, availableWidth, &ScreenInfo::availableWidthChanged);
}

void ScreenInfo::setAvailableHeight(double availableHeight)
{
    setValue(m_availableHeight, availableHeight, &ScreenInfo::availableHeightChanged);
}

void ScreenInfo::setScaleFactor(double scaleFactor)
{
    setValue(m_scaleFactor, scaleFactor, &ScreenInfo::scaleFactorChanged);
}

void ScreenInfo::setFontPointFactor(double fontPointFactor)
{
    setValue(m_fontPointFactor, fontPointFactor, &ScreenInfo::fontPointFactorChanged);
}

void ScreenInfo::setFontPixelFactor(double fontPixelFactor)
{
    setValue(m_fontPixelFactor, fontPixelFactor, &ScreenInfo::fontPixelFactorChanged);
}

void ScreenInfo::setDpiScaleFactor(double dpiScaleFactor)
{
    setValue(m_dpiScaleFactor, dpiScaleFactor, &ScreenInfo::dpiScaleFactorChanged);
}

void ScreenInfo::setDpiScaleFactorX(double dpiScaleFactorX)
{
    setValue(m_dpiScaleFactorX, dpiScaleFactorX, &ScreenInfo::dpiScaleFactorXChanged);
}

void ScreenInfo::setDpiScaleFactorY(double dpiScaleFactorY)
{
    setValue(m_dpiScaleFactorY, dpiScaleFactorY, &ScreenInfo::dpiScaleFactorYChanged);
}

void ScreenInfo::setScreenUpdated(bool screenUpdated)
{
    if (m_screenUpdated == screenUpdated)
        return;
    m_screenUpdated = screenUpdated;
    emit screenUpdatedChanged(m_screenUpdated);
}

void ScreenInfo::onCurrentScreenChanged(QScreen* currentScreen)
{
    if (!currentScreen)
        return;
    setScreenUpdated(false);
    // Drops the old screen's signals, which would otherwise keep triggering reads; it also
    // prevents doubled connections when the same screen is passed again.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = currentScreen;
    connect(currentScreen, &QScreen::geometryChanged, this, &ScreenInfo::onGeometryChanged);
    connect(currentScreen, &QScreen::physicalDotsPerInchChanged, this, &ScreenInfo::onPhysicalDotsPerInchChanged);
    connect(currentScreen, &QScreen::logicalDotsPerInchChanged, this, &ScreenInfo::onPhysicalDotsPerInchChanged);
    onGeometryChanged(currentScreen->geometry());
    onPhysicalDotsPerInchChanged();
    publishSizes();
}

void ScreenInfo::onGeometryChanged(const QRect& geometry)
{
    TAVRIN_LOG(Debug, "ScreenInfo::onGeometryChanged",
               FormatLogMessage("Geometry: x={} y={} width={} height={}", geometry.x(), geometry.y(), geometry.width(),
                                geometry.height()));
    // Sorting the sides makes orientation irrelevant: 1920 x 1080 and 1080 x 1920 both give 1080 /
    // 800 = 1.35 and 1920 / 1280 = 1.5, and the smaller, 1.35, is used so that the scaled design
    // fits both ways.
    m_longSide = std::max(geometry.width(), geometry.height());
    m_shortSide = std::min(geometry.width(), geometry.height());
    const double factor = std::min(m_shortSide / ReferenceShortSide, m_longSide / ReferenceLongSide);
    setScaleFactor(factor);
    setFontPixelFactor(factor);
}

void ScreenInfo::onPhysicalDotsPerInchChanged()
{
    // The pointer turns null when Qt destroys the screen, so it is checked before every read here.
    if (!m_screen)
        return;
    m_logicalDpi = m_screen->logicalDotsPerInch();
    m_devicePixelRatio = m_screen->devicePixelRatio();
    m_logicalDpiX = m_screen->logicalDotsPerInchX();
    m_logicalDpiY = m_screen->logicalDotsPerInchY();

    setDpiScaleFactorX(m_logicalDpiX / ReferenceDpi);
    setDpiScaleFactorY(m_logicalDpiY / ReferenceDpi);
    setDpiScaleFactor(m_logicalDpi / ReferenceDpi);
    // A screen that reports no DPI is taken at the reference, rather than dividing by zero.
    const double dpi = m_logicalDpi > 0 ? m_logicalDpi : ReferenceDpi;
    // A higher DPI already enlarges point-sized text, so it is divided out, and the floor of 1
    // keeps fonts from shrinking below the design. For 1920 x 1080 at 120 DPI the sides give 1.08
    // and 1.2, so the factor is 1.08; at 144 DPI the short side's 0.9 is raised to 1.
    const double byShortSide = std::max(1.0, (ReferenceDpi * m_shortSide) / (dpi * ReferenceShortSide));
    const double byLongSide = std::max(1.0, (ReferenceDpi * m_longSide) / (dpi * ReferenceLongSide));
    setFontPointFactor(std::min(byShortSide, byLongSide));

    const char* const caller = "ScreenInfo::onPhysicalDotsPerInchChanged";
    TAVRIN_LOG(Debug, caller, FormatLogMessage("{} screenDpi Physical {}", caller, m_screen->physicalDotsPerInch()));
    TAVRIN_LOG(Debug, caller, FormatLogMessage("{} screenDpi Logical {}", caller, m_logicalDpi));
    TAVRIN_LOG(Debug, caller, FormatLogMessage("devicePixelRatio {}", m_devicePixelRatio));
    TAVRIN_LOG(Debug, caller, FormatLogMessage("{} dpiScaleFactor {}", caller, m_dpiScaleFactor));
    TAVRIN_LOG(Debug, caller, FormatLogMessage("{} fontPointFactor {}", caller, m_fontPointFactor));

    // Sizes go out before the flag, so a listener that waits for screenUpdated to turn true finds
    // them already current.
    publishSizes();
    setScreenUpdated(true);
}

void ScreenInfo::publishSizes()
{
    if (!m_screen)
        return;
    setWidth(m_screen->size().width());
    setHeight(m_screen->size().height());
    // The available size leaves out areas the window manager reserves, such as panels, so it can
    // be smaller than the full size.
    setAvailableWidth(m_screen->availableSize().width());
    setAvailableHeight(m_screen->availableSize().height());
}
