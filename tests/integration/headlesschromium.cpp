/*
 * Drives a single Chromium process by exchanging JSON messages with it over a WebSocket. Start
 * launches the browser, learns its port from a file in the profile, connects, and attaches to a
 * new page whose session id later calls carry. Navigate, Evaluate, WaitUntil and Watch all come
 * down to Call, which sends a numbered message and runs Qt events until OnMessage has stored the
 * answer under that number in `replies`. Events take the other branch of OnMessage, which also
 * dismisses dialogs while a call is still waiting. Start has to succeed before the page can be
 * used.
 */
#include "headlesschromium.h"

#include "testsupport/waitfor.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace PageTest {

namespace {

// The first limit covers the wait for the port file; the second covers both the opening of the
// socket and the wait for each answer.
constexpr int BrowserStartMs = 30000;
constexpr int CallMs = 15000;

// A path set in MALVENT_CHROMIUM wins and is returned unchecked, so the PATH is not searched even
// if that path is wrong. An empty result means nothing was found.
QString FindChromium()
{
    const QString configured = qEnvironmentVariable("MALVENT_CHROMIUM");
    if (!configured.isEmpty())
        return configured;
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

HeadlessChromium::HeadlessChromium() : profile("malvent-chromium")
{
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { OnMessage(text); });
}

HeadlessChromium::~HeadlessChromium()
{
    // The socket is dropped without a closing handshake before the browser ends. The profile
    // folder is declared before both, so it is destroyed after them.
    socket.abort();
    browser.End();
}

bool HeadlessChromium::Start(QString& why)
{
    const QString program = FindChromium();
    if (program.isEmpty()) {
        why = "no chromium executable on the PATH";
        return false;
    }
    const QString data = QString::fromStdString((profile / "data").string());
    // Everything the browser keeps goes into the profile's folder and with it: its profile, cache and
    // crash reports, and the temporary folders it makes of its own (under TMPDIR).
    const std::filesystem::path temporary = profile / "tmp";
    std::filesystem::create_directories(temporary);
    // An inherited TMPDIR is left out so that the name appears only once. The match counts only at
    // position 0: "TMPDIR=/x" is skipped, "MY_TMPDIR=/x" is kept.
    std::vector<std::string> environment{"TMPDIR=" + temporary.string()};
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).rfind("TMPDIR=", 0) != 0)
            environment.emplace_back(*entry);
    // Root needs --no-sandbox; the rest keeps the browser from reaching out or asking anything.
    std::string failure;
    // Port 0 lets the browser pick a free port, so parallel runs do not collide; that is why the
    // port has to be read back from the profile.
    if (!browser.Start(program.toStdString(),
                       {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
                        "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                        "--user-data-dir=" + data.toStdString(), "--disk-cache-dir=" + (profile / "cache").string(),
                        "--crash-dumps-dir=" + (profile / "crash").string(), "--remote-debugging-port=0",
                        "about:blank"},
                       (profile / "browser.log").string(), failure, std::move(environment))) {
        why = QString::fromStdString(failure);
        return false;
    }
    // The browser writes its debugging port and path into the profile once it listens.
    QFile portFile(data + "/DevToolsActivePort");
    QStringList lines;
    const bool listening = TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // A browser that has ended also stops the wait, so a true result alone does not mean
            // it is listening; the line count checked afterwards decides. A missing or
            // half-written file yields fewer than two lines and is read again on the next poll.
            if (!browser.Running())
                return true;
            if (!portFile.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(portFile.readAll()).split('\n', Qt::SkipEmptyParts);
            portFile.close();
            return lines.size() >= 2;
        },
        std::chrono::milliseconds(BrowserStartMs));
    if (!listening || lines.size() < 2) {
        why = program + " started but offers no debugging port; its output: " +
              QString::fromStdString(TestSupport::ReadFile(profile / "browser.log")).right(2000);
        return false;
    }
    // The first line is the port and the second a path with its own leading slash, so "41234" and
    // "/devtools/browser/x" join without a separator.
    socket.open(QUrl("ws://127.0.0.1:" + lines[0].trimmed() + lines[1].trimmed()));
    const bool open = TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::milliseconds(CallMs));
    if (!open || socket.state() != QAbstractSocket::ConnectedState) {
        why = "cannot reach the browser's debugging socket: " + socket.errorString();
        return false;
    }
    // Both calls address the browser itself, as no page session exists yet. With `flatten` the
    // page's messages share this socket, marked by their session id. A failed call leaves empty
    // strings down the chain, so the one check of `sessionId` covers both.
    const QJsonObject target = Call("Target.createTarget", {{"url", "about:blank"}}, false);
    const QString targetId = target.value("result").toObject().value("targetId").toString();
    const QJsonObject attached = Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, false);
    sessionId = attached.value("result").toObject().value("sessionId").toString();
    if (sessionId.isEmpty()) {
        why = "cannot attach to a page of the browser";
        return false;
    }
    // Without this the browser sends no Page events, and OnMessage would never learn of an open
    // dialog.
    Call("Page.enable");
    Call("Runtime.enable");
    return true;
}

// The address is compared exactly with location.href, so `url` must be spelled as the browser
// reports it. A refused call or a failed load returns false at once instead of using up the
// timeout.
bool HeadlessChromium::Navigate(const QString& url, int timeoutMs)
{
    const QJsonObject reply = Call("Page.navigate", {{"url", url}});
    if (!reply.value("error").isUndefined() || reply.value("result").toObject().contains("errorText"))
        return false;
    // The program's page takes the control API's secret out of its address once it has read it.
    QUrl shown(url);
    // "/?casSecret=x&tab=1" becomes "/?tab=1". If nothing else is in the query, a null string
    // removes the "?" as well, which an empty query would leave behind.
    QUrlQuery query(shown);
    query.removeAllQueryItems(QStringLiteral("casSecret"));
    shown.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
    // JSON encoding quotes the address safely for JavaScript; the object is there because a JSON
    // document holds an object or array at its top.
    const QString target = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"u", shown.toString(QUrl::FullyEncoded)}}).toJson(QJsonDocument::Compact));
    // Both conditions are needed: the address can change before loading ends, and the previous
    // page may still report 'complete'.
    return WaitUntil("location.href === " + target + ".u && document.readyState === 'complete'", timeoutMs);
}

// An expression whose value is undefined returns the same as a failure; only `error`, cleared on
// success, tells them apart. A promise that does not settle within CallMs counts as no answer.
QJsonValue HeadlessChromium::Evaluate(const QString& expression, QString* error)
{
    const QJsonObject reply =
        Call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}, {"userGesture", true}});
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QJsonValue(QJsonValue::Undefined);
    };
    if (reply.isEmpty())
        return fail("the browser did not answer");
    if (reply.contains("error"))
        return fail(QString::fromUtf8(QJsonDocument(reply.value("error").toObject()).toJson()));
    const QJsonObject result = reply.value("result").toObject();
    if (result.contains("exceptionDetails")) {
        const QJsonObject details = result.value("exceptionDetails").toObject();
        // A thrown Error carries a description; a thrown plain value such as a string may not, and
        // then the general text is used.
        const QString description = details.value("exception").toObject().value("description").toString();
        return fail(description.isEmpty() ? details.value("text").toString() : description);
    }
    if (error)
        error->clear();
    return result.value("result").toObject().value("value");
}

// The `!!` matters because toBool gives false for anything but a JSON boolean, such as 1 or "ok".
// An expression that throws counts as not yet true, so it may refer to elements that do not exist
// yet.
bool HeadlessChromium::WaitUntil(const QString& expression, int timeoutMs)
{
    return TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QString error;
            const QJsonValue value = Evaluate("!!(" + expression + ")", &error);
            return error.isEmpty() && value.toBool();
        },
        std::chrono::milliseconds(timeoutMs));
}

// The current value is recorded at once, then one after each change of the document: 1, 1, 2, 1 is
// kept as 1, 2, 1. The list lives in the page's window, so a newly loaded page needs a new call.
bool HeadlessChromium::Watch(const QString& name, const QString& expression)
{
    // Encoded as a one-element array and read back with [0], the name may contain quotes or
    // backslashes.
    const QString key = QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact));
    QString error;
    // At most 64 values: then the watch ends, as it does when the name is watched again.
    const QJsonValue installed =
        Evaluate(QString("(() => {"
                         "  const name = %1[0];"
                         "  if (window[name] && window[name].observer) window[name].observer.disconnect();"
                         "  const seen = window[name] = [];"
                         "  const read = () => {"
                         "    let value;"
                         "    try { value = (%2); } catch (e) { return; }"
                         "    if (seen.length > 0 && seen[seen.length - 1] === value) return;"
                         "    seen.push(value);"
                         "    if (seen.length >= 64) seen.observer.disconnect();"
                         "  };"
                         "  seen.observer = new MutationObserver(read);"
                         "  seen.observer.observe(document, "
                         "{subtree: true, childList: true, characterData: true, attributes: true});"
                         "  read();"
                         "  return true;"
                         "})()")
                     .arg(key, expression),
                 &error);
    return error.isEmpty() && installed.toBool();
}

QJsonObject HeadlessChromium::Call(const QString& method, const QJsonObject& params, bool inSession)
{
    // Dismissals in OnMessage draw from the same counter, so an answer to one cannot be taken for
    // the answer to this call.
    const int id = nextId++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (inSession && !sessionId.isEmpty())
        message.insert("sessionId", sessionId);
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // A lost connection ends the wait early, and the result is then empty, as after a timeout.
    TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return replies.count(id) > 0 || socket.state() != QAbstractSocket::ConnectedState;
        },
        std::chrono::milliseconds(CallMs));
    const auto found = replies.find(id);
    if (found == replies.end())
        return {};
    QJsonObject reply = found->second;
    replies.erase(found);
    return reply;
}

void HeadlessChromium::OnMessage(const QString& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Only answers carry an id; whatever goes on past this branch is an event.
    if (message.contains("id")) {
        replies[message.value("id").toInt()] = message;
        return;
    }
    if (eventHandler)
        eventHandler(message);
    if (message.value("method").toString() == "Page.javascriptDialogOpening") {
        dialogs.append(message.value("params").toObject().value("message").toString());
        // Answered without waiting: the page stays blocked until the browser has it.
        QJsonObject dismiss{
            {"id", nextId++}, {"method", "Page.handleJavaScriptDialog"}, {"params", QJsonObject{{"accept", false}}}};
        // The dismissal must go to the session that reported the dialog. With `accept` false,
        // confirm() returns false and prompt() returns null.
        if (message.contains("sessionId"))
            dismiss.insert("sessionId", message.value("sessionId"));
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(dismiss).toJson(QJsonDocument::Compact)));
    }
}

} // namespace PageTest
