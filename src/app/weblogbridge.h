#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Moves the web page's console errors into the program's log: a repeating timer calls the poll
// callback its owner installs (which asks the shell's web view for the page's error list), and
// the list the shell hands back is written as Warning lines. Owned by the application object and
// shown to the shell as "WebLogBridge"; everything runs on the main thread.
class WebLogBridge : public QObject {
    Q_OBJECT
public:
    // A list longer than this is not parsed; the page itself keeps at most 100 entries.
    static constexpr qsizetype MaxLogTextLength = 4 * 1024 * 1024;
    // Entries written from one list at most (the page's own limit); the rest are dropped.
    static constexpr qsizetype MaxEntriesPerList = 100;

    explicit WebLogBridge(QObject* parent = nullptr);
    ~WebLogBridge() override;

    // Replaces the callback each tick calls; an empty one makes the ticks do nothing.
    void setPollCallback(std::function<void()> callback);
    // Starts (or restarts) the repeating tick with this interval.
    void start(int intervalMs);

    // The shell's answer to a poll: the page's error list as JSON text.
    Q_INVOKABLE void processErrorLogsFromQml(const QString& logs);
    // Writes each entry of an error list ([{"timestamp", "message"}, ...]) as one Warning line;
    // empty lists, invalid JSON and anything but an array are ignored.
    void processErrorLogs(const QString& logs);

private:
    void onTick();

    std::function<void()> pollCallback;
    QTimer* pollTimer = nullptr;
};
