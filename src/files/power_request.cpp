#include "power_request.h"

#include "fsinternal.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace {
constexpr std::uint32_t RequiredFlags =
    PowerRequest::SystemRequiredFlag | PowerRequest::DisplayRequiredFlag | PowerRequest::AwayModeRequiredFlag;
}

// The freedesktop screen-saver inhibit: a cookie held until released.
struct PowerRequest::Inhibit {
    static std::unique_ptr<Inhibit> Take()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return nullptr;
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), bus);
        if (!saver.isValid())
            return nullptr;
        const QDBusReply<quint32> cookie = saver.call(QStringLiteral("Inhibit"), QStringLiteral("Malvent"),
                                                      QStringLiteral("Keeping the system awake"));
        if (!cookie.isValid())
            return nullptr;
        auto inhibit = std::make_unique<Inhibit>();
        inhibit->cookie = cookie.value();
        return inhibit;
    }
    ~Inhibit()
    {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
        if (saver.isValid())
            saver.call(QStringLiteral("UnInhibit"), cookie);
    }
    quint32 cookie = 0;
};

PowerRequest::PowerRequest(bool useSessionBus) : m_useSessionBus(useSessionBus) {}
PowerRequest::~PowerRequest() = default;

PowerRequest& PowerRequest::Instance()
{
    static PowerRequest instance;
    return instance;
}

std::uint32_t PowerRequest::SetThreadExecutionState(std::uint32_t flags)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::uint32_t previous = m_flags;
    m_flags = flags;
    const bool awake = (flags & RequiredFlags) != 0;
    if (awake && !m_inhibit && m_useSessionBus) {
        m_inhibit = Inhibit::Take();
        if (!m_inhibit)
            FS_LOG(Debug, "PowerRequest::SetThreadExecutionState", "No idle inhibit on this desktop");
    } else if (!awake) {
        m_inhibit.reset();
    }
    return previous;
}

std::uint32_t PowerRequest::Flags() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_flags;
}
