/*
 * Runs a Qt Quick top-level window that paints its native title bar to match a theme, follows
 * moves between monitors, and saves and restores its placement. The placement and the physical
 * path of its monitor go to QSettings on state changes and on close. Restoring reads them back and
 * picks the saved position, the saved monitor's centre or the nearest monitor. The splash
 * positioning reads the same two keys, so both paths depend on what the save wrote. Screen and
 * state handling share the last known screen, monitor name and maximized flag, and their update
 * order decides whether a window is maximized again after a move.
 */
#include "CustomQuickWindow/customquickwindow.h"
#include "CustomQuickWindow/titlebarpainter.h"

#include "Platform/os_version.h"
#include "Platform/title_bar_attributes.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <iterator>
#include <string>

using TavrinShared::FormatLogMessage;

namespace {

using ColorRef = TitleBarPainter::ColorRef;

// Stored coordinates beyond these cannot belong to any screen (and would overflow the
// rectangle arithmetic).
constexpr qint32 CoordinateLimit = 1 << 16;

// Log arguments are passed as std::string; toStdString encodes the text as UTF-8.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Copies what the monitor service reports. The physical path is not set here; enumerateMonitors
// fills it in with a separate lookup.
MonitorInfo ToMonitorInfo(const DisplayMonitor& monitor)
{
    MonitorInfo info;
    info.deviceName = monitor.deviceName;
    info.monitorRect = monitor.monitorRect;
    info.workRect = monitor.workRect;
    info.monitorFlags = monitor.flags;
    info.isPrimary = (monitor.flags & DisplayMonitors::PrimaryFlag) != 0;
    info.monitorHandle = monitor.handle;
    return info;
}

// Returns a copy of the entry, so the result outlives the list, which may be a temporary. A
// missing handle and a handle that is not in the list both give nullopt.
std::optional<MonitorInfo> MonitorByHandle(const QList<MonitorInfo>& monitors, std::optional<MonitorHandle> handle)
{
    if (!handle)
        return std::nullopt;
    for (const MonitorInfo& monitor : monitors)
        if (monitor.monitorHandle == *handle)
            return monitor;
    return std::nullopt;
}

// A stored placement the window system could have written: a real show command and a normal
// rectangle of positive size within the coordinate space. Anything else counts as absent.
std::optional<WindowPlacementRecord> ReadStoredPlacement(const QSettings& settings)
{
    std::optional<WindowPlacementRecord> placement =
        WindowPlacementRecord::FromBytes(settings.value(CustomQuickWindow::PlacementKey).toByteArray());
    if (!placement)
        return std::nullopt;
    // With a limit of 65536, an edge of 70000 or -70000 discards the whole record. Checking the
    // edges first keeps the later width, height and centring sums within int range.
    const qint32 edges[] = {placement->left, placement->top, placement->right, placement->bottom};
    for (qint32 edge : edges)
        if (edge < -CoordinateLimit || edge > CoordinateLimit)
            return std::nullopt;
    if (placement->right <= placement->left || placement->bottom <= placement->top)
        return std::nullopt;
    // The range test is inclusive at both ends and relies on the ShowCommand values being ordered
    // from Normal to Maximized.
    if (placement->showCmd < ShowCommand::Normal || placement->showCmd > ShowCommand::Maximized)
        return std::nullopt;
    // The stored length is replaced rather than checked, so callers get a record with the expected
    // size whatever the settings held.
    placement->length = WindowPlacementRecord::Size;
    return placement;
}

} // namespace

CustomQuickWindow::CustomQuickWindow(QWindow* parent) : QQuickWindow(parent)
{
    // The timer is a child of the window and is deleted with it. It is only configured here;
    // polling begins with startSystemThemeMonitoring.
    themeTimer = new QTimer(this);
    themeTimer->setInterval(ThemePollMs);
    connect(themeTimer, &QTimer::timeout, this, &CustomQuickWindow::checkSystemTheme);
    // The starting states, screen and monitor name are the baselines that event() and
    // onScreenChanged compare against. Without them the first notification would look like a
    // change.
    lastWindowStates = windowStates();
    connect(this, &QWindow::screenChanged, this, &CustomQuickWindow::onScreenChanged);
    lastScreen = screen();
    // The native window is left to be made when shown: on X11 the surface format (the shell's
    // transparent window needs an alpha channel) must be set before it exists.
    lastMonitorName = currentMonitorDeviceName();
    WindowPlacement::Current().Track(*this);
}

CustomQuickWindow::~CustomQuickWindow() = default;

WId CustomQuickWindow::nativeHandle() const
{
    // winId() is not const because it creates the platform window if there is none yet, hence the
    // cast. Calling this, or a method that uses it, before the window is shown therefore fixes the
    // surface format early.
    return const_cast<CustomQuickWindow*>(this)->winId();
}

bool CustomQuickWindow::isThemeMonitoring() const
{
    return themeTimer->isActive();
}

// Title bar and theme

void CustomQuickWindow::setNativeTitleBarTheme(QString theme)
{
    updateWindowsAppearance(theme);
}

// Applies a theme and remembers it. The name is stored only after the handle and value checks
// pass, so a rejected call leaves the previous theme in titleBarTheme, which handleThemeMessage
// and clearNativeTitleBarCustomColors later apply again.
void CustomQuickWindow::updateWindowsAppearance(const QString& theme)
{
    const WId window = nativeHandle();
    if (!window) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::updateWindowsAppearance",
                   FormatLogMessage("Could not get HWND for window"));
        return;
    }
    if (theme != QLatin1String("dark") && theme != QLatin1String("light") && theme != QLatin1String("system")) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::updateWindowsAppearance",
                   FormatLogMessage("Ignoring title bar theme update with unrecognized value '{}'", S(theme)));
        return;
    }
    titleBarTheme = theme;
    const bool dark = TitleBarPainter::IsDark(theme);
    TitleBarPainter::ApplyDarkMode(window, dark);
    applyTitleBarColors(window, dark);
}

// Custom colors win over the defaults for either value of dark, so a theme refresh does not wipe
// them. The border takes the caption color to make the frame blend with the title bar. Before
// Windows 11 nothing is set.
void CustomQuickWindow::applyTitleBarColors(WId window, bool dark)
{
    if (!OsVersion::IsWindows11OrLater())
        return;
    ColorRef caption = dark ? TitleBarPainter::DarkDefaults.caption : TitleBarPainter::LightDefaults.caption;
    ColorRef text = dark ? TitleBarPainter::DarkDefaults.text : TitleBarPainter::LightDefaults.text;
    if (customColorsActive && customCaptionColor.isValid() && customTextColor.isValid()) {
        caption = TitleBarPainter::ToColorRef(customCaptionColor);
        text = TitleBarPainter::ToColorRef(customTextColor);
    }
    TitleBarPainter::ApplyCaptionColors(window, caption, text);
    TitleBarPainter::ApplyBorderColor(window, caption);
}

bool CustomQuickWindow::getSystemIsDark() const
{
    return TitleBarPainter::SystemIsDark();
}

bool CustomQuickWindow::IsThemeMessage(quint32 message, const QString* settingArea)
{
    switch (message) {
    case WmSysColorChange:
    case WmThemeChanged:
    case WmDwmColorizationColorChanged:
        return true;
    case WmSettingChange:
        // A null area means the sender did not say what changed, so it counts as a possible theme
        // change. A named area must be one of the two listed, which keeps unrelated setting
        // changes from causing repaints.
        return !settingArea || *settingArea == QLatin1String("ImmersiveColorSet") ||
               *settingArea == QLatin1String("WindowsThemeElement");
    default:
        return false;
    }
}

// Reapplies the current theme several times after one notice, at the delays in ThemeBurstDelaysMs.
// themeRefreshPending folds notices that arrive during a burst into that burst. An empty
// titleBarTheme means no theme was ever applied, so there is nothing to refresh.
void CustomQuickWindow::handleThemeMessage(quint32 message, const QString* settingArea)
{
    if (!IsThemeMessage(message, settingArea) || titleBarTheme.isEmpty() || themeRefreshPending)
        return;
    themeRefreshPending = true;
    for (const int delay : ThemeBurstDelaysMs) {
        // The last timer is recognized by its delay value, and it reopens the gate for new bursts.
        // The array therefore has to end with its largest delay, and that value must not occur
        // twice, or the flag would clear while other timers are still waiting.
        const bool last = delay == ThemeBurstDelaysMs[std::size(ThemeBurstDelaysMs) - 1];
        // The window is the timer's context object, so pending callbacks are dropped if it is
        // destroyed. The theme is read when the timer fires, so a theme set in the meantime is the
        // one applied.
        QTimer::singleShot(delay, this, [this, last] {
            if (!titleBarTheme.isEmpty())
                updateWindowsAppearance(titleBarTheme);
            if (last)
                themeRefreshPending = false;
        });
    }
}

// Both colors must be valid and the system must be Windows 11 or later; otherwise the earlier
// colors stay in force. The colors are stored before the handle is asked for, so the next theme
// update uses them even if no handle was available.
void CustomQuickWindow::setNativeTitleBarCustomColors(QColor captionColor, QColor textColor)
{
    if (!captionColor.isValid() || !textColor.isValid()) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::setNativeTitleBarCustomColors",
                   FormatLogMessage("setNativeTitleBarCustomColors called with invalid color, ignoring"));
        return;
    }
    if (!OsVersion::IsWindows11OrLater()) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::setNativeTitleBarCustomColors",
                   FormatLogMessage("Custom title bar colors require Windows 11 Build 22000 or later, ignoring"));
        return;
    }
    customColorsActive = true;
    customCaptionColor = captionColor;
    customTextColor = textColor;
    if (const WId window = nativeHandle()) {
        // Dark mode follows the caption's lightness on a 0 to 255 scale, not the theme. A caption
        // of RGB (32, 32, 32) has lightness 32 and selects dark mode; (240, 240, 240) has 240 and
        // selects light.
        const bool dark = captionColor.lightness() < 128;
        TitleBarPainter::ApplyDarkMode(window, dark);
        applyTitleBarColors(window, dark);
    }
}

void CustomQuickWindow::clearNativeTitleBarCustomColors()
{
    if (!customColorsActive)
        return;
    // The flag has to drop before updateWindowsAppearance runs below, because applyTitleBarColors
    // would otherwise put the custom colors back.
    customColorsActive = false;
    customCaptionColor = QColor();
    customTextColor = QColor();
    const WId window = nativeHandle();
    // Handing the caption back to the system default matters when no theme was ever set. If there
    // is one, the update below replaces these values with the theme's own.
    if (window && OsVersion::IsWindows11OrLater())
        TitleBarPainter::ApplyCaptionColors(window, TitleBarAttribute::ColorDefault, TitleBarAttribute::ColorDefault);
    if (!titleBarTheme.isEmpty())
        updateWindowsAppearance(titleBarTheme);
}

void CustomQuickWindow::startSystemThemeMonitoring()
{
    TAVRIN_LOG(Debug, "CustomQuickWindow::startSystemThemeMonitoring",
               FormatLogMessage("Starting system theme monitoring"));
    // Taking the baseline before the timer starts means the signal reports only changes made after
    // monitoring began, not the state at the start.
    lastSystemIsDark = TitleBarPainter::SystemIsDark();
    themeTimer->start();
}

void CustomQuickWindow::stopSystemThemeMonitoring()
{
    TAVRIN_LOG(Debug, "CustomQuickWindow::stopSystemThemeMonitoring",
               FormatLogMessage("Stopping system theme monitoring"));
    themeTimer->stop();
}

// Emits once per flip between dark and light. It does not repaint the title bar; that is left to
// whoever receives the signal.
void CustomQuickWindow::checkSystemTheme()
{
    const bool dark = TitleBarPainter::SystemIsDark();
    if (dark == lastSystemIsDark)
        return;
    lastSystemIsDark = dark;
    emit systemThemeChanged(dark);
}

// Forces a layout pass by changing the size and changing it back: 1280x800 becomes 1281x800, then
// returns to 1280x800 after LayoutRefreshDelayMs. Events are processed in between so the wider
// size is actually delivered. The original geometry is captured by value for the delayed step.
void CustomQuickWindow::triggerWebViewLayoutRefresh()
{
    const QRect geometry = this->geometry();
    resize(geometry.width() + 1, geometry.height());
    QCoreApplication::processEvents();
    QTimer::singleShot(LayoutRefreshDelayMs, this, [this, geometry] { setGeometry(geometry); });
}

// Events

bool CustomQuickWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        const Qt::WindowStates states = windowStates();
        // A state event can arrive with the states unchanged, so the comparison avoids needless
        // saves.
        if (states != lastWindowStates) {
            saveWindowsNativeState();
            if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
                maximizedOrFullScreen = true;
            } else if (maximizedOrFullScreen) {
                // lastMonitorName changes only in onScreenChanged. If the window leaves the
                // maximized state and its monitor already differs from that name, it is on its way
                // to another screen, and the flag stays set so that onScreenChanged maximizes it
                // again. On the same monitor, or when the monitor is unknown, the user simply
                // restored the window and the flag is cleared.
                const QString monitor = currentMonitorDeviceName();
                if (monitor == lastMonitorName || monitor.isEmpty())
                    maximizedOrFullScreen = false;
            }
            lastWindowStates = states;
        }
        break;
    }
    case QEvent::ThemeChange:
        // The platform's theme-change notice stands for the window system's theme message.
        handleThemeMessage(WmThemeChanged);
        break;
    default:
        break;
    }
    // Each event still goes to the base class, including those handled above, since Qt Quick needs
    // them for its own work.
    return QQuickWindow::event(event);
}

void CustomQuickWindow::closeEvent(QCloseEvent* event)
{
    // The placement is read before the base class handles the close, while the window still has
    // its position and state.
    saveWindowsNativeState();
    QQuickWindow::closeEvent(event);
}

// Repairs the layout after a move to another screen. A null screen returns early and leaves the
// stored screen and name as they were, so the next real screen is compared with the last real one.
void CustomQuickWindow::onScreenChanged(QScreen* screen)
{
    const QString monitor = currentMonitorDeviceName();
    if (!screen)
        return;
    if (screen != lastScreen) {
        // Captured now because the flag can change before the timer fires, and the state changes
        // inside the callback alter it as well.
        const bool remaximize = maximizedOrFullScreen;
        QTimer::singleShot(ScreenChangeDelayMs, this, [this, remaximize] {
            if (remaximize) {
                // The window goes through the normal state so that maximizing is a real transition
                // and is computed for the new screen. Processing events in between lets the normal
                // state take effect before the next request.
                setWindowState(Qt::WindowNoState);
                QCoreApplication::processEvents();
                setWindowState(Qt::WindowMaximized);
                QTimer::singleShot(LayoutRefreshDelayMs, this, &CustomQuickWindow::triggerWebViewLayoutRefresh);
            } else {
                triggerWebViewLayoutRefresh();
            }
        });
    }
    // The name is updated after the work above. From here on, event() treats the new monitor as
    // the current one.
    lastScreen = screen;
    lastMonitorName = monitor;
}

// Monitors

bool CustomQuickWindow::getPhysicalDevicePath(const QString& deviceName, QString& path)
{
    const std::optional<QString> found = DisplayMonitors::Current().GetPhysicalDevicePath(deviceName);
    if (!found)
        return false;
    path = *found;
    return !path.isEmpty();
}

QList<MonitorInfo> CustomQuickWindow::enumerateMonitors()
{
    QList<MonitorInfo> monitors;
    for (const DisplayMonitor& monitor : DisplayMonitors::Current().EnumDisplayMonitors()) {
        MonitorInfo info = ToMonitorInfo(monitor);
        QString path;
        // A monitor without a physical path is still listed, with the field left empty, because
        // lookups by handle need it too.
        if (getPhysicalDevicePath(info.deviceName, path)) {
            info.physicalPath = path;
            TAVRIN_LOG(Debug, "CustomQuickWindow::monitorEnumProc",
                       FormatLogMessage("Monitor {} has physical path: {}", S(info.deviceName), S(path)));
        } else {
            TAVRIN_LOG(Warning, "CustomQuickWindow::monitorEnumProc",
                       FormatLogMessage("Failed to get physical device path for {}", S(info.deviceName)));
        }
        monitors.append(info);
    }
    return monitors;
}

std::optional<MonitorInfo> CustomQuickWindow::findMonitorByPhysicalPath(const QString& path)
{
    // Without this check an empty path would match the first monitor whose own path lookup had
    // failed.
    if (path.isEmpty())
        return std::nullopt;
    for (const MonitorInfo& monitor : enumerateMonitors()) {
        if (monitor.physicalPath == path) {
            TAVRIN_LOG(Debug, "CustomQuickWindow::findMonitorByPhysicalPath",
                       FormatLogMessage("Found monitor by physical path: {}", S(path)));
            return monitor;
        }
    }
    TAVRIN_LOG(Debug, "CustomQuickWindow::findMonitorByPhysicalPath",
               FormatLogMessage("Monitor not found for physical path: {}", S(path)));
    return std::nullopt;
}

// Resolves the window to a monitor handle, then the handle to a name. The result is empty when
// there is no monitor for the window or when the handle is not in the current list.
QString CustomQuickWindow::currentMonitorDeviceName() const
{
    const DisplayMonitors& monitors = DisplayMonitors::Current();
    const std::optional<MonitorHandle> handle = monitors.MonitorFromWindow(*this);
    if (!handle)
        return QString();
    for (const DisplayMonitor& monitor : monitors.EnumDisplayMonitors())
        if (monitor.handle == *handle)
            return monitor.deviceName;
    return QString();
}

QRect CustomQuickWindow::getVirtualDesktopBounds()
{
    const QRect bounds = DisplayMonitors::Current().VirtualDesktop();
    TAVRIN_LOG(Debug, "CustomQuickWindow::getVirtualDesktopBounds",
               FormatLogMessage("Virtual desktop bounds: ({}, {}, {}, {})", bounds.x(), bounds.y(), bounds.width(),
                                bounds.height()));
    return bounds;
}

// Centres without resizing. An 800x600 rectangle in a 1920x1040 work area at (0, 0) lands at (560,
// 220). A rectangle larger than the area overhangs on both sides: a width of 2000 gives x = -40.
QRect CustomQuickWindow::centerRectInWorkArea(const QRect& rect, const MonitorInfo& monitor)
{
    const QRect& work = monitor.workRect;
    return QRect(work.x() + (work.width() - rect.width()) / 2, work.y() + (work.height() - rect.height()) / 2,
                 rect.width(), rect.height());
}

// Saved placement

bool CustomQuickWindow::saveWindowsNativeState()
{
    if (!nativeHandle()) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::saveWindowsNativeState",
                   FormatLogMessage("Could not get HWND for window state saving"));
        return false;
    }
    WindowPlacementRecord placement;
    if (!WindowPlacement::Current().GetWindowPlacement(*this, placement)) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::saveWindowsNativeState",
                   FormatLogMessage("Failed to get window placement"));
        return false;
    }
    placement.length = WindowPlacementRecord::Size;
    QString path;
    const QString deviceName = currentMonitorDeviceName();
    if (!deviceName.isEmpty()) {
        if (!getPhysicalDevicePath(deviceName, path)) {
            path.clear();
            TAVRIN_LOG(Warning, "CustomQuickWindow::saveWindowsNativeState",
                       FormatLogMessage("Failed to get physical device path for monitor {}", S(deviceName)));
        }
        TAVRIN_LOG(Debug, "CustomQuickWindow::saveWindowsNativeState",
                   FormatLogMessage("Saving window on monitor: {} with physical path: {}", S(deviceName), S(path)));
    }
    QSettings settings;
    settings.setValue(PlacementKey, placement.ToBytes());
    // The path is written even when it is empty. Keeping the old one would pair the new placement
    // with a monitor the window is no longer on.
    settings.setValue(PhysicalPathKey, path);
    settings.sync();
    return true;
}

// Returns false only when there is no native window. Every other route ends with the window placed
// or, if placing fails or nothing usable is stored, shown with the plain Restore command.
bool CustomQuickWindow::restoreWindowsNativeState()
{
    if (!nativeHandle()) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::restoreWindowsNativeState",
                   FormatLogMessage("No valid window handle for restoration"));
        return false;
    }
    WindowPlacement& placementService = WindowPlacement::Current();
    const QSettings settings;
    const std::optional<WindowPlacementRecord> placement = ReadStoredPlacement(settings);
    if (!placement) {
        placementService.ShowWindow(*this, ShowCommand::Restore);
        return true;
    }
    const QRect normal = placement->NormalRect();
    const QRect desktop = getVirtualDesktopBounds();
    const QString path = settings.value(PhysicalPathKey).toString();
    TAVRIN_LOG(
        Debug, "CustomQuickWindow::restoreWindowsNativeState",
        FormatLogMessage("Restoring window - saved normal rect: ({}, {}, {}, {}) showCmd: {} saved physical path: {}",
                         normal.x(), normal.y(), normal.width(), normal.height(), placement->showCmd, S(path)));
    std::optional<MonitorInfo> monitor;
    if (!path.isEmpty()) {
        monitor = findMonitorByPhysicalPath(path);
        if (monitor)
            TAVRIN_LOG(Debug, "CustomQuickWindow::restoreWindowsNativeState",
                       FormatLogMessage("Found saved monitor by physical path: {}", S(monitor->deviceName)));
        else
            TAVRIN_LOG(Debug, "CustomQuickWindow::restoreWindowsNativeState",
                       FormatLogMessage("Saved monitor not found by physical path, will use fallback"));
    }
    // Exclusive right and bottom edges on both sides.
    const qint64 desktopRight = qint64(desktop.x()) + desktop.width();
    const qint64 desktopBottom = qint64(desktop.y()) + desktop.height();
    // All four edges must lie within the desktop, give or take OnScreenTolerance. On a desktop
    // from x = 0 to 1920, a right edge of 1920 + OnScreenTolerance passes and one pixel more
    // fails. The sums use qint64 so they cannot overflow.
    const bool onScreen = placement->left >= qint64(desktop.x()) - OnScreenTolerance &&
                          placement->top >= qint64(desktop.y()) - OnScreenTolerance &&
                          placement->right <= desktopRight + OnScreenTolerance &&
                          placement->bottom <= desktopBottom + OnScreenTolerance;
    // The saved position is reused only if it is on screen and its monitor is still connected. If
    // that attempt fails, the code goes straight to the plain Restore below and does not try to
    // relocate.
    if (onScreen && monitor) {
        if (restoreToSavedMonitor(*placement, normal, *monitor))
            return true;
    } else {
        TAVRIN_LOG(
            Debug, "CustomQuickWindow::restoreWindowsNativeState",
            FormatLogMessage(
                "Saved position is outside virtual desktop or monitor not found, attempting to relocate window"));
        // A known monitor is still preferred when only the position is bad. The nearest monitor is
        // used when the saved one cannot be found.
        const bool relocated =
            monitor ? setWindowToMonitor(*placement, normal, *monitor) : restoreToNearestMonitor(*placement, normal);
        if (relocated)
            return true;
    }
    placementService.ShowWindow(*this, ShowCommand::Restore);
    return true;
}

// Puts the window back where it was, on a monitor that was found again. Apart from the maximized
// case, the record is applied exactly as stored, including its show command.
bool CustomQuickWindow::restoreToSavedMonitor(const WindowPlacementRecord& placement, const QRect& normal,
                                              const MonitorInfo& monitor)
{
    WindowPlacement& placementService = WindowPlacement::Current();
    if (placement.showCmd == ShowCommand::Maximized) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::restoreToSavedMonitor",
                   FormatLogMessage("Restoring maximized window to monitor: {}", S(monitor.deviceName)));
        WindowPlacementRecord copy = placement;
        // The window is first placed as normal and then maximized, because it maximizes on the
        // monitor that holds it. This also leaves a sensible rectangle to return to when the user
        // restores it.
        copy.showCmd = ShowCommand::Normal;
        // Only the centre point is tested, so a window that hangs over an edge keeps its position.
        // An 800x600 rectangle at (1900, 200) has its centre at x = 2299, outside a 1920 wide work
        // area at 0, and is centred instead.
        if (!monitor.workRect.contains(normal.center())) {
            TAVRIN_LOG(Debug, "CustomQuickWindow::restoreToSavedMonitor",
                       FormatLogMessage("Normal position not on target monitor, adjusting..."));
            copy.SetNormalRect(centerRectInWorkArea(normal, monitor));
        }
        if (!placementService.SetWindowPlacement(*this, copy))
            return false;
        placementService.ShowWindow(*this, ShowCommand::Maximized);
        TAVRIN_LOG(Debug, "CustomQuickWindow::restoreToSavedMonitor",
                   FormatLogMessage("Successfully restored and maximized window on correct monitor"));
        return true;
    }
    if (!placementService.SetWindowPlacement(*this, placement))
        return false;
    TAVRIN_LOG(Debug, "CustomQuickWindow::restoreToSavedMonitor",
               FormatLogMessage("Restored window to saved position (still valid)"));
    return true;
}

// Discards the saved position and keeps only the size and the maximized state. normal is expected
// to be the placement's own rectangle. Maximizing follows the same two steps as in
// restoreToSavedMonitor.
bool CustomQuickWindow::setWindowToMonitor(const WindowPlacementRecord& placement, const QRect& normal,
                                           const MonitorInfo& monitor)
{
    WindowPlacement& placementService = WindowPlacement::Current();
    WindowPlacementRecord copy = placement;
    copy.SetNormalRect(centerRectInWorkArea(normal, monitor));
    if (placement.showCmd == ShowCommand::Maximized) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::setWindowToMonitor",
                   FormatLogMessage("Relocating and maximizing window on monitor: {}", S(monitor.deviceName)));
        copy.showCmd = ShowCommand::Normal;
        if (!placementService.SetWindowPlacement(*this, copy))
            return false;
        placementService.ShowWindow(*this, ShowCommand::Maximized);
        TAVRIN_LOG(Debug, "CustomQuickWindow::setWindowToMonitor",
                   FormatLogMessage("Successfully relocated and maximized window"));
        return true;
    }
    if (!placementService.SetWindowPlacement(*this, copy))
        return false;
    TAVRIN_LOG(Debug, "CustomQuickWindow::setWindowToMonitor",
               FormatLogMessage("Relocated window to monitor: {}", S(monitor.deviceName)));
    return true;
}

// Asks which monitor belongs to the saved rectangle, then centres the window there. It returns
// false if no monitor is given or the handle is not in the fresh list, and the caller then shows
// the window as it is.
bool CustomQuickWindow::restoreToNearestMonitor(const WindowPlacementRecord& placement, const QRect& normal)
{
    TAVRIN_LOG(Debug, "CustomQuickWindow::restoreToNearestMonitor",
               FormatLogMessage("Saved monitor not found, finding nearest monitor to saved position"));
    const QList<MonitorInfo> monitors = enumerateMonitors();
    const std::optional<MonitorInfo> nearest =
        MonitorByHandle(monitors, DisplayMonitors::Current().MonitorFromRect(normal));
    if (!nearest)
        return false;
    TAVRIN_LOG(Debug, "CustomQuickWindow::restoreToNearestMonitor",
               FormatLogMessage("Found nearest monitor: {}", S(nearest->deviceName)));
    return setWindowToMonitor(placement, normal, *nearest);
}

// Restores at most once per pending request; later calls do nothing. The flag is cleared whatever
// the restore returns, so a failure is not retried.
void CustomQuickWindow::restoreWindowAfterSplash()
{
    if (!restorePending)
        return;
    restoreWindowsNativeState();
    restorePending = false;
}

// Looks the saved monitor up among those connected now and returns its present work area, not one
// from the time of saving.
std::optional<QRect> CustomQuickWindow::tryGetSavedMonitorWorkArea()
{
    const QString path = QSettings().value(PhysicalPathKey).toString();
    if (path.isEmpty()) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::tryGetSavedMonitorWorkArea",
                   FormatLogMessage("No saved physical device path found"));
        return std::nullopt;
    }
    const std::optional<MonitorInfo> monitor = findMonitorByPhysicalPath(path);
    if (!monitor) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::tryGetSavedMonitorWorkArea",
                   FormatLogMessage("Saved monitor not found, splash will use fallback positioning"));
        return std::nullopt;
    }
    const QRect& work = monitor->workRect;
    TAVRIN_LOG(Debug, "CustomQuickWindow::tryGetSavedMonitorWorkArea",
               FormatLogMessage("Found saved monitor for splash positioning: {} Current work area: ({}, {}, {}, {})",
                                S(monitor->deviceName), work.x(), work.y(), work.width(), work.height()));
    return work;
}

QRect CustomQuickWindow::getSavedMonitorWorkArea() const
{
    // An absent monitor becomes a null QRect, so callers must check the rectangle before using it.
    return tryGetSavedMonitorWorkArea().value_or(QRect());
}

// Centres the window, at its current size, on the monitor where it was last saved. Each failure
// returns without moving it.
void CustomQuickWindow::positionSplashOnSavedMonitor()
{
    WindowPlacement& placementService = WindowPlacement::Current();
    if (!nativeHandle()) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::positionSplashOnSavedMonitor",
                   FormatLogMessage("No valid HWND for splash positioning"));
        return;
    }
    QRect windowRect;
    if (!placementService.GetWindowRect(*this, windowRect)) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::positionSplashOnSavedMonitor",
                   FormatLogMessage("Failed to get window rect for splash positioning"));
        return;
    }
    const int width = windowRect.width();
    const int height = windowRect.height();
    TAVRIN_LOG(Debug, "CustomQuickWindow::positionSplashOnSavedMonitor",
               FormatLogMessage("Splash window size: {}x{}", width, height));

    const QSettings settings;
    const QString path = settings.value(PhysicalPathKey).toString();
    // The record is read without the range checks of ReadStoredPlacement, because only the show
    // command is used here and its rectangle is ignored.
    const std::optional<WindowPlacementRecord> placement =
        WindowPlacementRecord::FromBytes(settings.value(PlacementKey).toByteArray());
    // A window that will come back maximized gets its splash centred on the full monitor;
    // otherwise the work area is used.
    const bool useMonitorRect = placement && placement->showCmd == ShowCommand::Maximized;

    std::optional<MonitorInfo> monitor;
    if (!path.isEmpty()) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::positionSplashOnSavedMonitor",
                   FormatLogMessage("Attempting to find monitor by physical path: {}", S(path)));
        monitor = findMonitorByPhysicalPath(path);
    }
    if (!monitor) {
        TAVRIN_LOG(Debug, "CustomQuickWindow::positionSplashOnSavedMonitor",
                   FormatLogMessage("Saved monitor not found, using primary monitor for splash"));
        // The primary monitor contains the point (0, 0) in Windows desktop coordinates, so asking
        // for that point finds it.
        monitor = MonitorByHandle(enumerateMonitors(), DisplayMonitors::Current().MonitorFromPoint(QPoint(0, 0)));
        if (monitor)
            TAVRIN_LOG(Debug, "CustomQuickWindow::positionSplashOnSavedMonitor",
                       FormatLogMessage("Using primary monitor: {}", S(monitor->deviceName)));
    }
    if (!monitor) {
        TAVRIN_LOG(Warning, "CustomQuickWindow::positionSplashOnSavedMonitor",
                   FormatLogMessage("No monitor found for splash positioning, window will appear at default location"));
        return;
    }
    const QRect& area = useMonitorRect ? monitor->monitorRect : monitor->workRect;
    // A 600x400 splash lands at (660, 320) in a 1920x1040 work area at the origin, and at (660,
    // 340) on the full 1920x1080 monitor.
    const int x = area.x() + (area.width() - width) / 2;
    const int y = area.y() + (area.height() - height) / 2;
    TAVRIN_LOG(Debug, "CustomQuickWindow::positionSplashOnSavedMonitor",
               FormatLogMessage("Centering splash on monitor: {} using {} ({}, {}, {}, {}) at position: {}, {}",
                                S(monitor->deviceName), useMonitorRect ? "monitor rect" : "work rect", area.x(),
                                area.y(), area.width(), area.height(), x, y));
    placementService.SetWindowPos(*this, QPoint(x, y));
}
