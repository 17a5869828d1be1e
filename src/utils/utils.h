#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

// Helpers the shell and the services share. The application owns one instance, without a parent
// (the shell's "utils"); it lives on the main thread. runOnMainThreadAndWait is static and meant
// for threads other than the main one.
class Utils : public QObject {
    Q_OBJECT
public:
    explicit Utils(QObject* parent = nullptr);

    // The address typed into the shell's address field: Qt's reading of user input, or
    // "about:blank" for an empty text and for text that gives no valid address.
    Q_INVOKABLE QUrl fromUserInput(const QString& userInput) const;

    // Runs task once on the application's main thread and returns after it has run. The calling
    // thread keeps processing its own events while it waits (a local event loop); called on the
    // main thread itself it works the same way. An empty task, or no application, runs nothing
    // on another thread: an empty task is ignored, and without an application the task runs here.
    static void runOnMainThreadAndWait(std::function<void()> task);
};
