#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The requests to end the program that arrive as signals: SIGTERM (`kill`, the session's end),
// SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal closed, a logout). The handler only
// writes the signal's number into a pipe; the main thread's event loop reads it and calls the
// owner, which runs the ordinary shut-down. A second of these signals, once one has arrived, ends
// the process by that signal's default action, so a shut-down that hangs can still be stopped.
// One per process, made and destroyed on the main thread while the Qt application exists; the
// destructor puts the previous actions back.
class TerminationSignals {
public:
    using Handler = std::function<void(int signalNumber)>;

    explicit TerminationSignals(Handler handler);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up (logged); the signals then keep their
    // default actions.
    bool IsInstalled() const { return installed; }

    // "SIGTERM", "SIGINT", "SIGHUP", else "signal <number>".
    static std::string Name(int signalNumber);

private:
    void onReadable();

    Handler handler;
    int readEnd = -1;
    int writeEnd = -1;
    bool installed = false;
    std::unique_ptr<QSocketNotifier> notifier;
};
