/*
 * Answers monitor queries from Qt's screen list, which is read afresh on each call. A handle is
 * the QScreen pointer cast to an integer, so it must not be used once that screen is gone. Callers
 * reach the queries through Current(), which prefers an installed object over the screen-backed
 * one. The window and rectangle lookups enumerate and leave the choice to Nearest, while the point
 * lookup tests containment itself. Without a QGuiApplication the enumeration is empty, and the
 * rectangle and point lookups return nothing.
 */
#include "Platform/display_monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// Not owned: an installed object must outlive its use here, until another one or null replaces it.
const DisplayMonitors* installedMonitors = nullptr;

// The screen list needs a QGuiApplication; the cast also fails for a plain QCoreApplication.
bool HaveScreens()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Squared distance between two rectangles; 0 when they touch or overlap.
qint64 DistanceSquared(const QRect& a, const QRect& b)
{
    // For non-empty rectangles at most one difference per axis is positive, and none where the
    // spans overlap. With a covering x 0 to 1919 and b starting at 2000, dx is 81. The sums are
    // done in 64 bits because the squares soon outgrow an int.
    const qint64 dx = std::max<qint64>({0, qint64(b.left()) - a.right(), qint64(a.left()) - b.right()});
    const qint64 dy = std::max<qint64>({0, qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

const DisplayMonitors& DisplayMonitors::Current()
{
    static const ScreenDisplayMonitors screens;
    return installedMonitors ? *installedMonitors : screens;
}

void DisplayMonitors::Install(const DisplayMonitors* monitors)
{
    installedMonitors = monitors;
}

// Overlap decides first: a rectangle with 7000 pixels on one monitor and 3000 on the next goes to
// the former. Distance counts only when nothing overlaps. Both comparisons are strict, so the
// earlier monitor in the list wins a tie, and an empty list gives no result.
std::optional<MonitorHandle> DisplayMonitors::Nearest(const QList<DisplayMonitor>& monitors, const QRect& rect)
{
    std::optional<MonitorHandle> best;
    qint64 bestOverlap = 0;
    for (const DisplayMonitor& monitor : monitors) {
        const QRect overlap = monitor.monitorRect.intersected(rect);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestOverlap) {
            bestOverlap = area;
            best = monitor.handle;
        }
    }
    if (best)
        return best;
    qint64 bestDistance = LLONG_MAX;
    for (const DisplayMonitor& monitor : monitors) {
        const qint64 distance = DistanceSquared(monitor.monitorRect, rect);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = monitor.handle;
        }
    }
    return best;
}

QList<DisplayMonitor> ScreenDisplayMonitors::EnumDisplayMonitors() const
{
    QList<DisplayMonitor> monitors;
    if (!HaveScreens())
        return monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        DisplayMonitor monitor;
        monitor.handle = reinterpret_cast<MonitorHandle>(screen);
        monitor.deviceName = screen->name();
        monitor.monitorRect = screen->geometry();
        monitor.workRect = screen->availableGeometry();
        monitor.flags = screen == primary ? PrimaryFlag : 0;
        monitors.append(monitor);
    }
    return monitors;
}

std::optional<QString> ScreenDisplayMonitors::GetPhysicalDevicePath(const QString& deviceName) const
{
    if (!HaveScreens())
        return std::nullopt;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name().compare(deviceName, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList identity = {screen->manufacturer(), screen->model(), screen->serialNumber()};
        const bool known =
            std::any_of(identity.begin(), identity.end(), [](const QString& part) { return !part.isEmpty(); });
        // Empty parts keep their place between the separators: maker "A", no model and serial "7"
        // give "A##7". The screen name stands in only when all three are empty.
        const QString path = known ? identity.join(QLatin1Char('#')) : screen->name();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

std::optional<MonitorHandle> ScreenDisplayMonitors::MonitorFromWindow(const QWindow& window) const
{
    const QList<DisplayMonitor> monitors = EnumDisplayMonitors();
    if (auto nearest = Nearest(monitors, window.frameGeometry()))
        return nearest;
    // Reached when Nearest had no monitor to choose from.
    if (QScreen* screen = window.screen())
        return reinterpret_cast<MonitorHandle>(screen);
    return std::nullopt;
}

std::optional<MonitorHandle> ScreenDisplayMonitors::MonitorFromRect(const QRect& rect) const
{
    return Nearest(EnumDisplayMonitors(), rect);
}

std::optional<MonitorHandle> ScreenDisplayMonitors::MonitorFromPoint(const QPoint& point) const
{
    const QList<DisplayMonitor> monitors = EnumDisplayMonitors();
    for (const DisplayMonitor& monitor : monitors)
        if (monitor.monitorRect.contains(point))
            return monitor.handle;
    // A point in a gap between monitors, or outside the desktop, ends up here.
    for (const DisplayMonitor& monitor : monitors)
        if (monitor.flags & PrimaryFlag)
            return monitor.handle;
    return std::nullopt;
}

QRect ScreenDisplayMonitors::VirtualDesktop() const
{
    // United ignores a null rectangle, so this start value does not pull the bounds towards the
    // origin; with no monitors it is returned as it is.
    QRect bounds;
    for (const DisplayMonitor& monitor : EnumDisplayMonitors())
        bounds = bounds.united(monitor.monitorRect);
    return bounds;
}
