/*
 * Writes a JSON list of page errors to the log as Warning lines and runs an installed callback on
 * a repeating timer. The two halves meet only outside this class: a tick just calls the callback,
 * and a list arrives separately through processErrorLogsFromQml. Ticks begin with start, and the
 * callback can be set before or after it.
 */
#include "weblogbridge.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

using TavrinShared::FormatLogMessage;

WebLogBridge::WebLogBridge(QObject* parent) : QObject(parent), pollTimer(new QTimer(this))
{
    connect(pollTimer, &QTimer::timeout, this, &WebLogBridge::onTick);
}

WebLogBridge::~WebLogBridge()
{
    pollCallback = nullptr;
}

void WebLogBridge::setPollCallback(std::function<void()> callback)
{
    pollCallback = std::move(callback);
}

void WebLogBridge::start(int intervalMs)
{
    pollTimer->setSingleShot(false);
    pollTimer->start(intervalMs);
}

void WebLogBridge::onTick()
{
    // Calling an empty std::function would throw, and ticks may run before a callback is
    // installed.
    if (pollCallback)
        pollCallback();
}

void WebLogBridge::processErrorLogsFromQml(const QString& logs)
{
    processErrorLogs(logs);
}

void WebLogBridge::processErrorLogs(const QString& logs)
{
    const char* const caller = "WebLogBridge::processErrorLogs";
    if (logs.isEmpty() || logs == QLatin1String("[]") || logs == QLatin1String("\"[]\""))
        return;
    // The length is checked before the UTF-8 copy and the parse, so an oversized list costs
    // neither.
    if (logs.size() > MaxLogTextLength) {
        TAVRIN_LOG(Warning, caller,
                   FormatLogMessage("WebView Error list of {} characters dropped: over the limit of {}", logs.size(),
                                    MaxLogTextLength));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(logs.toUtf8());
    if (!document.isArray())
        return;
    const QJsonArray entries = document.array();
    qsizetype written = 0;
    for (const QJsonValue& element : entries) {
        // Tested before writing, so a list of exactly 100 entries gives no "dropped" line, while
        // 150 entries give 50.
        if (written == MaxEntriesPerList) {
            TAVRIN_LOG(Warning, caller,
                       FormatLogMessage("WebView Error list: {} further entries dropped", entries.size() - written));
            break;
        }
        // An element that is no object becomes an empty one, so it still yields a line, with both
        // parts empty, and counts towards the limit.
        const QJsonObject entry = element.toObject();
        const std::string timestamp = entry.value(QLatin1String("timestamp")).toString().toStdString();
        const std::string message = entry.value(QLatin1String("message")).toString().toStdString();
        TAVRIN_LOG(Warning, caller, FormatLogMessage("WebView Error [{}]: {}", timestamp, message));
        ++written;
    }
}
