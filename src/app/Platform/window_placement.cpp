#include "Platform/window_placement.h"

#include <QEvent>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <QtEndian>

namespace {

WindowPlacement* installedService = nullptr;

constexpr const char* NormalProperty = "malventNormalGeometry";
constexpr const char* TrackedProperty = "malventNormalGeometryTracked";
// How long a normal geometry must hold before it is kept: a window manager that maximises a
// window may announce the new size before the new state.
constexpr int SettleMs = 250;

bool IsNormal(Qt::WindowStates states)
{
    return !(states & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Keeps the window's geometry while it is normal, once it has settled or the state changes; the
// geometry a maximised or full-screen state brought with it is dropped.
class NormalGeometryTracker : public QObject {
public:
    explicit NormalGeometryTracker(QWindow* window) : QObject(window), window(window)
    {
        window->setProperty(NormalProperty, window->geometry());
        settle.setSingleShot(true);
        settle.setInterval(SettleMs);
        QObject::connect(&settle, &QTimer::timeout, this, [this] {
            if (IsNormal(this->window->windowStates()))
                Keep();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window)
            return false;
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (IsNormal(window->windowStates())) {
                pending = window->geometry();
                settle.start();
            } else if (undecided.isValid() && window->geometry() != undecided) {
                // The maximised state came before its geometry: what was pending was normal.
                pending = undecided;
                Keep();
            }
            break;
        case QEvent::WindowStateChange:
            undecided = QRect();
            // A pending geometry equal to the maximised one came from the maximising itself; while
            // the maximised geometry has not come, that is decided when it comes.
            if (settle.isActive() && (IsNormal(window->windowStates()) ||
                                      window->windowStates() & Qt::WindowMinimized || pending != window->geometry()))
                Keep();
            else if (settle.isActive())
                undecided = pending;
            settle.stop();
            // On a busy machine the maximised state can come after the settle time, which then
            // kept the maximised geometry: the one kept before it is the normal geometry.
            if (!IsNormal(window->windowStates()) && !(window->windowStates() & Qt::WindowMinimized) &&
                previous.isValid() && window->property(NormalProperty).toRect() == window->geometry())
                window->setProperty(NormalProperty, previous);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Keep()
    {
        settle.stop();
        undecided = QRect();
        previous = window->property(NormalProperty).toRect();
        window->setProperty(NormalProperty, pending);
    }

    QWindow* window;
    QRect pending;
    QRect undecided; // pending when a maximised state came before its geometry
    QRect previous;  // kept before the last Keep
    QTimer settle;
};

void PutLittleEndian(char* at, quint32 value)
{
    qToLittleEndian<quint32>(value, at);
}

quint32 GetLittleEndian(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

} // namespace

void WindowPlacementRecord::SetNormalRect(const QRect& rect)
{
    left = rect.x();
    top = rect.y();
    right = rect.x() + rect.width();
    bottom = rect.y() + rect.height();
}

QByteArray WindowPlacementRecord::ToBytes() const
{
    QByteArray bytes(Size, '\0');
    const quint32 fields[] = {length,
                              flags,
                              showCmd,
                              quint32(minPosition.x()),
                              quint32(minPosition.y()),
                              quint32(maxPosition.x()),
                              quint32(maxPosition.y()),
                              quint32(left),
                              quint32(top),
                              quint32(right),
                              quint32(bottom)};
    for (int i = 0; i < 11; ++i)
        PutLittleEndian(bytes.data() + 4 * i, fields[i]);
    return bytes;
}

std::optional<WindowPlacementRecord> WindowPlacementRecord::FromBytes(const QByteArray& bytes)
{
    if (bytes.size() != Size)
        return std::nullopt;
    const char* data = bytes.constData();
    auto field = [data](int index) { return GetLittleEndian(data + 4 * index); };
    auto signedField = [&](int index) { return qint32(field(index)); };
    WindowPlacementRecord record;
    record.length = field(0);
    record.flags = field(1);
    record.showCmd = field(2);
    record.minPosition = QPoint(signedField(3), signedField(4));
    record.maxPosition = QPoint(signedField(5), signedField(6));
    record.left = signedField(7);
    record.top = signedField(8);
    record.right = signedField(9);
    record.bottom = signedField(10);
    return record;
}

WindowPlacement& WindowPlacement::Current()
{
    static QtWindowPlacement windows;
    return installedService ? *installedService : windows;
}

void WindowPlacement::Install(WindowPlacement* service)
{
    installedService = service;
}

void QtWindowPlacement::Track(QWindow& window)
{
    if (window.property(TrackedProperty).toBool())
        return;
    window.setProperty(TrackedProperty, true);
    window.installEventFilter(new NormalGeometryTracker(&window));
}

QRect QtWindowPlacement::NormalGeometry(const QWindow& window)
{
    const QRect kept = window.property(NormalProperty).toRect();
    return IsNormal(window.windowStates()) || !kept.isValid() ? window.geometry() : kept;
}

bool QtWindowPlacement::GetWindowPlacement(const QWindow& window, WindowPlacementRecord& placement) const
{
    const Qt::WindowStates states = window.windowStates();
    placement.flags = 0;
    placement.showCmd = states & Qt::WindowMinimized                            ? ShowCommand::Minimized
                        : states & (Qt::WindowMaximized | Qt::WindowFullScreen) ? ShowCommand::Maximized
                                                                                : ShowCommand::Normal;
    placement.minPosition = QPoint(-1, -1);
    placement.maxPosition = QPoint(-1, -1);
    placement.SetNormalRect(NormalGeometry(window));
    return true;
}

bool QtWindowPlacement::SetWindowPlacement(QWindow& window, const WindowPlacementRecord& placement)
{
    const QRect normal = placement.NormalRect();
    if (normal.width() <= 0 || normal.height() <= 0)
        return false;
    // The window manager keeps the geometry the window had before it was maximised or
    // minimised: the normal rectangle goes in while the window is normal.
    if (!IsNormal(window.windowStates()))
        window.showNormal();
    window.setGeometry(normal);
    window.setProperty(NormalProperty, normal);
    return ShowWindow(window, int(placement.showCmd));
}

bool QtWindowPlacement::ShowWindow(QWindow& window, int command)
{
    switch (command) {
    case ShowCommand::Normal:
    case ShowCommand::Restore:
        window.showNormal();
        return true;
    case ShowCommand::Minimized:
        window.showMinimized();
        return true;
    case ShowCommand::Maximized:
        window.showMaximized();
        return true;
    default:
        return false;
    }
}

bool QtWindowPlacement::GetWindowRect(const QWindow& window, QRect& rect) const
{
    rect = window.frameGeometry();
    return rect.isValid();
}

bool QtWindowPlacement::SetWindowPos(QWindow& window, const QPoint& position)
{
    window.setPosition(position);
    return true;
}
