#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <optional>

class QWindow;

// A window's placement as the 44-byte record the program stores: size, flags, show command,
// minimised and maximised positions and the normal (restored) rectangle with exclusive right
// and bottom edges, every field 32-bit little-endian.
struct WindowPlacementRecord {
    static constexpr int Size = 44;

    quint32 length = Size;
    quint32 flags = 0;
    quint32 showCmd = 1;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;

    QRect NormalRect() const { return QRect(left, top, right - left, bottom - top); }
    void SetNormalRect(const QRect& rect);
    QByteArray ToBytes() const;
    // None unless exactly Size bytes.
    static std::optional<WindowPlacementRecord> FromBytes(const QByteArray& bytes);
};

namespace ShowCommand {
constexpr int Normal = 1;
constexpr int Minimized = 2;
constexpr int Maximized = 3;
constexpr int Restore = 9;
} // namespace ShowCommand

// Reading and applying a window's placement, showing it in a state and moving it. Over QWindow
// here, which keeps no normal rectangle of its own while maximised: Track keeps the window's
// last normal geometry. Main thread; a test may install a scripted service.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // Starts keeping the window's normal geometry.
    virtual void Track(QWindow& window) = 0;
    virtual bool GetWindowPlacement(const QWindow& window, WindowPlacementRecord& placement) const = 0;
    virtual bool SetWindowPlacement(QWindow& window, const WindowPlacementRecord& placement) = 0;
    virtual bool ShowWindow(QWindow& window, int command) = 0;
    // The window's outer rectangle.
    virtual bool GetWindowRect(const QWindow& window, QRect& rect) const = 0;
    // Moves the window, keeping its size, stacking and activation.
    virtual bool SetWindowPos(QWindow& window, const QPoint& position) = 0;

    static WindowPlacement& Current();
    // Installs a service (not owned; null restores the window's own).
    static void Install(WindowPlacement* service);
};

class QtWindowPlacement : public WindowPlacement {
public:
    void Track(QWindow& window) override;
    bool GetWindowPlacement(const QWindow& window, WindowPlacementRecord& placement) const override;
    bool SetWindowPlacement(QWindow& window, const WindowPlacementRecord& placement) override;
    bool ShowWindow(QWindow& window, int command) override;
    bool GetWindowRect(const QWindow& window, QRect& rect) const override;
    bool SetWindowPos(QWindow& window, const QPoint& position) override;

    // The normal geometry kept for the window: its geometry while neither maximised, minimised
    // nor full screen.
    static QRect NormalGeometry(const QWindow& window);
};
