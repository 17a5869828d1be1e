/*
 * Reads the desktop theme on a timer while a subscription is held and hands changes to the
 * subscribed clients and the callback. Subscribe creates the publisher and the timer together,
 * check compares each reading with the last one, and Unsubscribe and Stop drop both. A set m_info
 * therefore means that the poll exists, and the two must be created and reset as a pair.
 */
#include "systemthemewatch.h"

#include "filecommandreply.h"
#include "fsinternal.h"
#include "system_theme_file.h"

#include "controlapi/subject_info/filemanagementpushes.h"

#include <QTimer>

SystemThemeWatch::SystemThemeWatch(ClientManager& clients) : m_clientManager(clients) {}

SystemThemeWatch::~SystemThemeWatch() = default;

bool SystemThemeWatch::IsPollRunning() const
{
    return m_timer && m_timer->isActive();
}

bool SystemThemeWatch::Read() const
{
    const std::optional<quint32> light =
        m_source ? m_source() : SystemThemeFile::AppsUseLightTheme(SystemThemeFile::ConfiguredPath());
    // No answer counts as 1, which is light; 0 alone means dark.
    return light.value_or(1) == 0;
}

void SystemThemeWatch::Subscribe(const MessageInfo& info)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "SUBSCRIBE_SYSTEM_THEME");
    if (!m_info) {
        m_info = std::make_unique<SystemThemeInfo>();
        // Read before the timer starts, so that the first tick publishes only if the theme changed
        // since this moment.
        m_lastDark = Read();
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(m_interval);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { check(); });
        m_timer->start();
    }
    if (!FileCommandReply::RegisterClient(m_clientManager, *m_info, info))
        return; // no client (the bridge): it learns the theme through its callback
    publish(Read());
}

void SystemThemeWatch::Unsubscribe(const MessageInfo& info)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "UNSUBSCRIBE_SYSTEM_THEME");
    if (!m_info)
        return;
    m_info->RemoveObserver(info.connectionId);
    // Other subscribers still need the poll, so the timer and the publisher go with the last one.
    if (m_info->ObserverCount() != 0)
        return;
    m_timer.reset();
    m_info.reset();
}

void SystemThemeWatch::RemoveObserver(const std::string& connectionId)
{
    if (m_info)
        m_info->RemoveObserver(connectionId);
}

void SystemThemeWatch::Stop()
{
    m_timer.reset();
    m_info.reset();
}

void SystemThemeWatch::check()
{
    const bool dark = Read();
    if (dark == m_lastDark)
        return;
    FS_LOG(Debug, "FileManagementHandler::checkSystemTheme", "System theme changed");
    m_lastDark = dark;
    publish(dark);
}

void SystemThemeWatch::publish(bool dark)
{
    if (m_info)
        m_info->processPublish(dark);
    if (m_callback)
        m_callback(dark);
}
