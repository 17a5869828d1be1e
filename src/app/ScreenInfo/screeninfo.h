#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QScreen;

// The process-wide screen information: the size of the screen the program's window is on and
// scale factors against a 1280 x 800 design at 96 DPI, as the shell and the web front end's
// layout document read them. Made by its accessor and kept until exit; it follows one screen at
// a time. Lives on the main thread and is used only there.
class ScreenInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(double availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY availableHeightChanged)
    Q_PROPERTY(double scaleFactor READ scaleFactor WRITE setScaleFactor NOTIFY scaleFactorChanged)
    Q_PROPERTY(double fontPointFactor READ fontPointFactor WRITE setFontPointFactor NOTIFY fontPointFactorChanged)
    Q_PROPERTY(double fontPixelFactor READ fontPixelFactor WRITE setFontPixelFactor NOTIFY fontPixelFactorChanged)
    Q_PROPERTY(double dpiScaleFactor READ dpiScaleFactor WRITE setDpiScaleFactor NOTIFY dpiScaleFactorChanged)
    Q_PROPERTY(double dpiScaleFactorX READ dpiScaleFactorX WRITE setDpiScaleFactorX NOTIFY dpiScaleFactorXChanged)
    Q_PROPERTY(double dpiScaleFactorY READ dpiScaleFactorY WRITE setDpiScaleFactorY NOTIFY dpiScaleFactorYChanged)
    Q_PROPERTY(bool screenUpdated READ screenUpdated WRITE setScreenUpdated NOTIFY screenUpdatedChanged)
public:
    // The one object. Made on the first call from the application's primary screen; a later call
    // that finds no followed screen (none at creation, or the one followed has gone) follows the
    // primary screen once there is one.
    static ScreenInfo* instance();

    double width() const { return m_width; }
    double height() const { return m_height; }
    double availableWidth() const { return m_availableWidth; }
    double availableHeight() const { return m_availableHeight; }
    double scaleFactor() const { return m_scaleFactor; }
    double fontPointFactor() const { return m_fontPointFactor; }
    double fontPixelFactor() const { return m_fontPixelFactor; }
    double dpiScaleFactor() const { return m_dpiScaleFactor; }
    double dpiScaleFactorX() const { return m_dpiScaleFactorX; }
    double dpiScaleFactorY() const { return m_dpiScaleFactorY; }
    bool screenUpdated() const { return m_screenUpdated; }

    // Each setter announces a changed value; an equal one (compared exactly) emits nothing.
    void setWidth(double width);
    void setHeight(double height);
    void setAvailableWidth(double availableWidth);
    void setAvailableHeight(double availableHeight);
    void setScaleFactor(double scaleFactor);
    void setFontPointFactor(double fontPointFactor);
    void setFontPixelFactor(double fontPixelFactor);
    void setDpiScaleFactor(double dpiScaleFactor);
    void setDpiScaleFactorX(double dpiScaleFactorX);
    void setDpiScaleFactorY(double dpiScaleFactorY);
    void setScreenUpdated(bool screenUpdated);

public slots:
    // Follows currentScreen from now on and publishes its values, between screenUpdated false
    // and true. Without a screen nothing is read and the values held so far stay.
    void onCurrentScreenChanged(QScreen* currentScreen);

protected slots:
    void onGeometryChanged(const QRect& geometry);
    // Also taken for changes of the logical DPI.
    void onPhysicalDotsPerInchChanged();

signals:
    void widthChanged(double width);
    void heightChanged(double height);
    void availableWidthChanged(double availableWidth);
    void availableHeightChanged(double availableHeight);
    void scaleFactorChanged(double scaleFactor);
    void fontPointFactorChanged(double fontPointFactor);
    void fontPixelFactorChanged(double fontPixelFactor);
    void dpiScaleFactorChanged(double dpiScaleFactor);
    void dpiScaleFactorXChanged(double dpiScaleFactorX);
    void dpiScaleFactorYChanged(double dpiScaleFactorY);
    void screenUpdatedChanged(bool screenUpdated);

private:
    ScreenInfo() = default;

    void setValue(double& member, double value, void (ScreenInfo::*changed)(double));
    void publishSizes();

    static constexpr double ReferenceDpi = 96.0;
    static constexpr double ReferenceLongSide = 1280.0;
    static constexpr double ReferenceShortSide = 800.0;

    double m_width = 0.0;
    double m_height = 0.0;
    double m_availableWidth = 0.0;
    double m_availableHeight = 0.0;
    double m_scaleFactor = 0.0;
    double m_fontPointFactor = 0.0;
    double m_fontPixelFactor = 0.0;
    double m_dpiScaleFactor = 0.0;
    double m_dpiScaleFactorX = 0.0;
    double m_dpiScaleFactorY = 0.0;
    bool m_screenUpdated = false;

    // Not owned; cleared by Qt when the screen goes away.
    QPointer<QScreen> m_screen;
    double m_longSide = 0.0;
    double m_shortSide = 0.0;
    double m_logicalDpi = 0.0;
    double m_logicalDpiX = 0.0;
    double m_logicalDpiY = 0.0;
    double m_devicePixelRatio = 1.0;
};
