#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <optional>

class QWindow;

// The monitors of the desktop and the display configuration behind them: each monitor's device
// name, rectangles, flags and handle (valid for the current configuration only), and the stable
// physical path of the display that survives a change of monitor order. Over QScreen here: the
// handle is the screen, the physical path is made from the display's manufacturer, model and
// serial number, else its name. Main thread; a test may install scripted monitors.
using MonitorHandle = quintptr;

struct DisplayMonitor {
    MonitorHandle handle = 0;
    QString deviceName;
    QRect monitorRect;
    QRect workRect;
    quint32 flags = 0;
};

class DisplayMonitors {
public:
    static constexpr quint32 PrimaryFlag = 1;

    virtual ~DisplayMonitors() = default;
    // In the platform's order; nothing is cached.
    virtual QList<DisplayMonitor> EnumDisplayMonitors() const = 0;
    // The physical path of the display shown under the device name; none when the display
    // configuration does not know it.
    virtual std::optional<QString> GetPhysicalDevicePath(const QString& deviceName) const = 0;
    // The monitor nearest the window; none when the window has no screen.
    virtual std::optional<MonitorHandle> MonitorFromWindow(const QWindow& window) const = 0;
    // The monitor nearest the rectangle.
    virtual std::optional<MonitorHandle> MonitorFromRect(const QRect& rect) const = 0;
    // The monitor holding the point, else the primary one.
    virtual std::optional<MonitorHandle> MonitorFromPoint(const QPoint& point) const = 0;
    // The bounds of all monitors together.
    virtual QRect VirtualDesktop() const = 0;

    static const DisplayMonitors& Current();
    // Installs monitors (not owned; null restores the desktop's).
    static void Install(const DisplayMonitors* monitors);

    // The monitor of the list with the largest overlap with rect, else the one closest to it.
    static std::optional<MonitorHandle> Nearest(const QList<DisplayMonitor>& monitors, const QRect& rect);
};

class ScreenDisplayMonitors : public DisplayMonitors {
public:
    QList<DisplayMonitor> EnumDisplayMonitors() const override;
    std::optional<QString> GetPhysicalDevicePath(const QString& deviceName) const override;
    std::optional<MonitorHandle> MonitorFromWindow(const QWindow& window) const override;
    std::optional<MonitorHandle> MonitorFromRect(const QRect& rect) const override;
    std::optional<MonitorHandle> MonitorFromPoint(const QPoint& point) const override;
    QRect VirtualDesktop() const override;
};
