/*
 * Turns the current screen's logical dots per inch into a vertical scale factor and signals it
 * only when it changes.
 */
#include "ScreenInfo/screeninfo.h"

#include <QGuiApplication>
#include <QScreen>

ScreenInfo* ScreenInfo::instance()
{
    static ScreenInfo* const info = [] {
        static ScreenInfo object;
        object.onCurrentScreenChanged(QGuiApplication::primaryScreen());
        return &object;
    }();
    return info;
}

void ScreenInfo::setDpiScaleFactorY(double dpiScaleFactorY)
{
    if (m_dpiScaleFactorY == dpiScaleFactorY)
        return;
    m_dpiScaleFactorY = dpiScaleFactorY;
    emit dpiScaleFactorYChanged(m_dpiScaleFactorY);
}

void ScreenInfo::onCurrentScreenChanged(QScreen* currentScreen)
{
    if (!currentScreen)
        return;
    // Goes through the property's setter, so an equal factor stays silent; 144 dots per inch give
    // 1.5.
    setProperty("dpiScaleFactorY", currentScreen->logicalDotsPerInchY() / ReferenceDpi);
}
