#pragma once

#include "controlapi/messagehandler.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ClientManager;
class QTimer;
class SystemThemeInfo;

// The desktop theme for the file topic: the SYSTEM_THEME publisher, the poll that notices a change
// while anyone subscribes, and the shell bridge's callback. Owned by the file management handler.
// Threads: Read from any thread (the source is set before the server starts); everything else on
// the message-processing thread, where the poll's timer also runs.
class SystemThemeWatch {
public:
    using Callback = std::function<void(bool isDark)>;
    // "AppsUseLightTheme" now, or none when the desktop gives no answer.
    using Source = std::function<std::optional<quint32>()>;

    explicit SystemThemeWatch(ClientManager& clients);
    ~SystemThemeWatch();
    SystemThemeWatch(const SystemThemeWatch&) = delete;
    SystemThemeWatch& operator=(const SystemThemeWatch&) = delete;

    // The theme at every subscription of a client and at every change.
    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    // Where the theme is read: the INI file of SystemThemeFile unless another is handed in.
    void SetSource(Source source) { m_source = std::move(source); }
    // The poll's period (2 s unless a test shortens it); takes effect at the next start.
    void SetPollInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    bool IsPollRunning() const;

    // True when the desktop uses the dark theme (light when it gives no answer).
    bool Read() const;
    // The first subscription starts the poll; a client gets the theme at once.
    void Subscribe(const MessageInfo& info);
    // The last subscriber leaving stops the poll.
    void Unsubscribe(const MessageInfo& info);
    // A connection that is gone; the poll keeps running.
    void RemoveObserver(const std::string& connectionId);
    // The server stops: the poll ends on its own thread, before that thread does (a timer cannot
    // be stopped from another one).
    void Stop();

private:
    void check();
    void publish(bool dark);

    ClientManager& m_clientManager;
    std::unique_ptr<SystemThemeInfo> m_info;
    std::unique_ptr<QTimer> m_timer;
    bool m_lastDark = false; // what the poll saw last; valid while the timer lives
    std::chrono::milliseconds m_interval{2000};
    Callback m_callback;
    Source m_source;
};
