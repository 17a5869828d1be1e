/*
 * Talks to the program over one WebSocket whose reading and JSON parsing happen on a separate
 * thread. Requests are numbered and their callbacks kept in a map; a reply frame is parsed on the
 * reader, its answers are queued to the making thread, and there each is matched to its callback
 * by command id. A callback leaves the map before it runs, whether a reply, the time-out or a drop
 * ends the wait, so it runs at most once. The making thread has to run its event loop, or neither
 * the connection id nor a reply arrives.
 */
#include "controlclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <utility>
#include <vector>

namespace Soak {

void MeterCounter::Count(const QString& device, const QString& path, double value)
{
    const QString key = device + path;
    std::lock_guard guard(lock);
    ++counts.pushes;
    const auto found = last.find(key);
    if (found != last.end()) {
        if (*found == value)
            return;
        *found = value;
    } else {
        // Once the table is full, a further meter adds to pushes but not to values: with
        // mostMeters 7, the first push of an eighth meter ends here.
        if (static_cast<std::size_t>(last.size()) >= mostMeters)
            return;
        last.insert(key, value);
    }
    ++counts.values;
}

MeterCounter::Counts MeterCounter::Take()
{
    std::lock_guard guard(lock);
    // The last values stay in place, so a meter pushed again unchanged after this call still
    // counts as a repeat.
    return std::exchange(counts, {});
}

ControlClient::ControlClient(std::shared_ptr<MeterCounter> meters, Clock::duration replyTimeout)
    : replyTimeout(replyTimeout),
      meters(std::move(meters)),
      thread(std::make_unique<QThread>())
{
    thread->setObjectName("soak client");
    socket = new QWebSocket();
    // A batch of a thousand loudspeakers' meters is a few megabytes; nothing the program sends
    // comes near this.
    socket->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    socket->setMaxAllowedIncomingFrameSize(64 * 1024 * 1024);
    // Moved while it has no parent and is not yet connected; a QObject can be moved only from the
    // thread it lives in. From here on its calls are queued to that thread.
    socket->moveToThread(thread.get());
    // Runs on the reader's thread: every frame parsed there, meters counted there, and only the
    // replies and the connection's id passed on.
    QObject::connect(
        socket, &QWebSocket::textMessageReceived, socket,
        [this, counter = this->meters, unreadable = this->unreadable, gotId = false](const QString& text) mutable {
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
            if (!document.isObject()) {
                ++*unreadable;
                return;
            }
            const QJsonObject frame = document.object();
            // gotId lives in the handler itself, so the reader thread alone touches it; frames
            // before the id are dropped.
            if (!gotId) {
                const QString given = frame.value(QLatin1StringView("connectionId")).toString();
                if (given.isEmpty())
                    return;
                gotId = true;
                // Queued to an object of the making thread, so id is written and read there
                // without a lock.
                QMetaObject::invokeMethod(
                    &here, [this, given] { id = given; }, Qt::QueuedConnection);
                return;
            }
            std::vector<QJsonObject> answers;
            for (const QJsonValue& value : frame.value(QLatin1StringView("messages")).toArray()) {
                const QJsonObject message = value.toObject();
                if (message.contains(QLatin1StringView("commandId"))) {
                    answers.push_back(message);
                    continue;
                }
                if (message.value(QLatin1StringView("topic")) != QLatin1StringView("PARAMETER"))
                    continue;
                const QJsonObject data = message.value(QLatin1StringView("data")).toObject();
                if (data.value(QLatin1StringView("publishType")) != QLatin1StringView("VALUE_CHANGE"))
                    continue;
                const QJsonObject idInfo = data.value(QLatin1StringView("idInfo")).toObject();
                const QString path = idInfo.value(QLatin1StringView("path")).toString();
                if (path.startsWith(QLatin1StringView("/Meters/")) || path.startsWith(QLatin1StringView("/Amplifier/")))
                    counter->Count(idInfo.value(QLatin1StringView("deviceGuid")).toString(), path,
                                   data.value(QLatin1StringView("value")).toDouble());
            }
            if (!answers.empty())
                QMetaObject::invokeMethod(
                    &here,
                    [this, answers = std::move(answers)] {
                        for (const QJsonObject& message : answers)
                            Answer(message);
                    },
                    Qt::QueuedConnection);
        });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [closedFlag = readerClosed] { *closedFlag = true; });
    thread->start();
}

ControlClient::~ControlClient()
{
    Drop();
    // Deleted on its own thread, which deletes what is left to delete as it finishes.
    QMetaObject::invokeMethod(
        socket, [target = socket] { target->deleteLater(); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
}

void ControlClient::Open(quint16 port, const QString& secret)
{
    QUrl url(QString("ws://127.0.0.1:%1/").arg(port));
    QUrlQuery query;
    query.addQueryItem("secret", secret);
    url.setQuery(query);
    QMetaObject::invokeMethod(
        socket, [target = socket, url] { target->open(url); }, Qt::QueuedConnection);
}

QString ControlClient::Send(const QString& topic, const QJsonObject& data, Reply reply)
{
    const QString commandId = "s" + QString::number(++asked);
    // Entered before the request leaves. After a drop Transmit sends nothing, and the entry then
    // waits for ExpireLate or another Drop to hear null.
    pending[commandId] = {Clock::now(), std::move(reply)};
    Transmit(topic, commandId, data);
    return commandId;
}

void ControlClient::Post(const QString& topic, const QJsonObject& data)
{
    Transmit(topic, "s" + QString::number(++asked), data);
}

void ControlClient::Transmit(const QString& topic, const QString& commandId, const QJsonObject& data)
{
    if (closed)
        return;
    const QJsonObject request{{"connectionId", id}, {"topic", topic}, {"commandId", commandId}, {"data", data}};
    QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    QMetaObject::invokeMethod(
        socket, [target = socket, text = std::move(text)] { target->sendTextMessage(text); }, Qt::QueuedConnection);
}

void ControlClient::Answer(const QJsonObject& message)
{
    const auto found = pending.find(message.value(QLatin1StringView("commandId")).toString());
    if (found == pending.end())
        return; // given up as late, or gone with a drop
    Reply reply = std::move(found->second.reply);
    // Erased before the call, because the callback may itself send, forget or drop and so change
    // the map.
    pending.erase(found);
    reply(&message);
}

std::size_t ControlClient::ExpireLate()
{
    std::vector<Reply> late;
    for (auto entry = pending.begin(); entry != pending.end();) {
        if (Clock::now() - entry->second.sent > replyTimeout) {
            late.push_back(std::move(entry->second.reply));
            entry = pending.erase(entry);
        } else {
            ++entry;
        }
    }
    // Called after the walk, since a callback that sends changes the map being walked.
    for (Reply& reply : late)
        reply(nullptr);
    return late.size();
}

std::size_t ControlClient::Drop()
{
    if (!closed) {
        closed = true;
        // Blocking, so that the reader is done with the connection on return; replies it had
        // queued before find no entry left and are ignored.
        QMetaObject::invokeMethod(
            socket, [target = socket] { target->abort(); }, Qt::BlockingQueuedConnection);
    }
    std::map<QString, Waiting> left;
    // Swapped out first, so a callback that sends adds to the new map, not to the one being
    // walked.
    left.swap(pending);
    for (auto& [commandId, entry] : left)
        entry.reply(nullptr);
    return left.size();
}

} // namespace Soak
