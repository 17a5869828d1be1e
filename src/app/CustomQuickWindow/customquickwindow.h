#pragma once

#include "Platform/display_monitors.h"
#include "Platform/window_placement.h"

#include <QColor>
#include <QList>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;
class QTimer;

// One connected monitor as the placement code sees it; built afresh on each use.
struct MonitorInfo {
    QString deviceName;
    QRect monitorRect;
    QRect workRect;
    quint32 monitorFlags = 0;
    bool isPrimary = false;
    MonitorHandle monitorHandle = 0;
    QString physicalPath;
};

// The shell's top-level window: a title bar that follows the colour scheme and the system's dark
// setting, a layout nudge for the web view after a screen change, and its placement saved with
// its monitor, restored after the splash. Made by the shell document (QML owns it). GUI thread
// only, like its timers and single-shot calls, which die with it.
class CustomQuickWindow : public QQuickWindow {
    Q_OBJECT

public:
    static constexpr const char* PlacementKey = "window/windowPlacement";
    static constexpr const char* PhysicalPathKey = "window/monitorPhysicalPath";
    static constexpr int ThemePollMs = 1000;
    static constexpr int OnScreenTolerance = 20;
    static constexpr int ScreenChangeDelayMs = 100;
    static constexpr int LayoutRefreshDelayMs = 50;
    static constexpr int ThemeBurstDelaysMs[] = {0, 75, 250, 600};

    // Window messages that can announce a theme or colour change.
    static constexpr quint32 WmSysColorChange = 0x0015;
    static constexpr quint32 WmSettingChange = 0x001A;
    static constexpr quint32 WmThemeChanged = 0x031A;
    static constexpr quint32 WmDwmColorizationColorChanged = 0x0320;

    explicit CustomQuickWindow(QWindow* parent = nullptr);
    ~CustomQuickWindow() override;

    // Whether a message counts as a theme change; settingArea is the setting-change message's
    // text, null when it carries none.
    static bool IsThemeMessage(quint32 message, const QString* settingArea);
    // A theme or colour change reported by the platform: schedules one burst of title bar
    // re-applications.
    void handleThemeMessage(quint32 message, const QString* settingArea = nullptr);

    bool saveWindowsNativeState();
    bool restoreWindowsNativeState();

    static std::optional<MonitorInfo> findMonitorByPhysicalPath(const QString& path);
    static QList<MonitorInfo> enumerateMonitors();
    static bool getPhysicalDevicePath(const QString& deviceName, QString& path);
    static QRect getVirtualDesktopBounds();
    static QRect centerRectInWorkArea(const QRect& rect, const MonitorInfo& monitor);
    static std::optional<QRect> tryGetSavedMonitorWorkArea();
    QString currentMonitorDeviceName() const;

    // For tests and the shell's inspection.
    const QString& currentTitleBarTheme() const { return titleBarTheme; }
    bool isThemeRefreshPending() const { return themeRefreshPending; }
    bool isRestorePending() const { return restorePending; }
    bool isMaximizedOrFullScreen() const { return maximizedOrFullScreen; }
    bool isThemeMonitoring() const;

signals:
    void systemThemeChanged(bool isDark);

public slots:
    void setNativeTitleBarTheme(QString theme);
    bool getSystemIsDark() const;
    void startSystemThemeMonitoring();
    void stopSystemThemeMonitoring();
    void triggerWebViewLayoutRefresh();
    void restoreWindowAfterSplash();
    QRect getSavedMonitorWorkArea() const;
    void positionSplashOnSavedMonitor();
    void setNativeTitleBarCustomColors(QColor captionColor, QColor textColor);
    void clearNativeTitleBarCustomColors();

private slots:
    void checkSystemTheme();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onScreenChanged(QScreen* screen);
    void updateWindowsAppearance(const QString& theme);
    void applyTitleBarColors(WId window, bool dark);
    bool restoreToSavedMonitor(const WindowPlacementRecord& placement, const QRect& normal, const MonitorInfo& monitor);
    bool setWindowToMonitor(const WindowPlacementRecord& placement, const QRect& normal, const MonitorInfo& monitor);
    bool restoreToNearestMonitor(const WindowPlacementRecord& placement, const QRect& normal);
    // The window's native handle; 0 when it has none.
    WId nativeHandle() const;

    QTimer* themeTimer = nullptr;
    bool lastSystemIsDark = false;
    Qt::WindowStates lastWindowStates;
    bool restorePending = true;
    QScreen* lastScreen = nullptr;
    QString lastMonitorName;
    bool maximizedOrFullScreen = false;
    QString titleBarTheme;
    bool themeRefreshPending = false;
    bool customColorsActive = false;
    QColor customCaptionColor;
    QColor customTextColor;
};
