#pragma once
// Headless Chromium driven over its debugging protocol, for tests of the program's page: one
// browser process with a profile in a temporary folder, one page target, JavaScript evaluated in
// it. JavaScript dialogs are recorded and dismissed so that a page can never hang the test.
// Test thread only; waits run the thread's Qt events.

#include "spawnedgroup.h"

#include "testsupport/tempfolder.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <functional>
#include <map>
#include <vector>

namespace PageTest {

class HeadlessChromium {
public:
    HeadlessChromium();
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Starts the browser and attaches to a blank page; on failure `why` says what went wrong.
    bool Start(QString& why);
    // Waits for the page to load; the deadline is generous because a loaded machine may take
    // seconds to start a page's renderer.
    bool Navigate(const QString& url, int timeoutMs = 30000);
    // The value of the expression (promises awaited); `error` is set when it threw or the browser
    // did not answer.
    QJsonValue Evaluate(const QString& expression, QString* error = nullptr);
    // Polls the expression until it is truthy.
    bool WaitUntil(const QString& expression, int timeoutMs = 10000);
    // Keeps every value the expression takes as the document changes, in `window[name]` (an array,
    // each value once until it changes; one that throws is left out): a state the page shows only
    // for a moment is seen even where a poll would fall between two of its changes.
    bool Watch(const QString& name, const QString& expression);

    // Messages of JavaScript dialogs the page opened (alert, confirm, prompt), in order.
    const QStringList& Dialogs() const { return dialogs; }

    // One call of the debugging protocol, in the page's session unless told otherwise; the whole
    // answer ({"result": ...} or {"error": ...}), empty when none came.
    QJsonObject Call(const QString& method, const QJsonObject& params = {}, bool inSession = true);
    // Every event of the debugging protocol ({"method", "params"}) as it arrives (tracing data, say).
    void OnEvent(std::function<void(const QJsonObject&)> handler) { eventHandler = std::move(handler); }

private:
    void OnMessage(const QString& text);

    TestSupport::TempFolder profile;
    SpawnedGroup browser; // the browser and every process it starts
    QWebSocket socket;
    int nextId = 1;
    std::map<int, QJsonObject> replies;
    QString sessionId;
    QStringList dialogs;
    std::function<void(const QJsonObject&)> eventHandler;
};

} // namespace PageTest
