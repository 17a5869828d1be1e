#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"
#include "modelcontract/interfaces/iqnloghandler.h"

#include "devicelogstore/logstore/qnlogdb.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ClientManager;
class ControlApiServer;
class QNLogInfo;

// The handler of the topic "QNLOG": the device event log for the page. Sets the level at which
// device logs are collected, pauses and resumes collection, raises the program's own catalogue
// events, lists, deletes and marks stored items read or unread, and pushes every newly stored item
// (QNLOG_ONLOG) to the connections that subscribed. Items are selected by (sender GUID, sequence
// number), handed to the store only as bound values. One per process (GetInstance); requests,
// disconnects and resets on the message-processing thread; the store arrives from the main thread
// when the control API server starts.
class QNLogHandler : public MessageHandler, public IQNLogHandler {
public:
    static QNLogHandler& GetInstance();
    ~QNLogHandler() override;

    // Once, at start-up: registers under "QNLOG" with the server and hands it this handler, whose
    // item callback and store the server installs at each start.
    void Initialize(ControlApiServer& server);

    // What one QNLOG_PUSH may carry: a catalogue event's placeholders are short texts.
    static constexpr qsizetype MaxPushParameters = 32;
    static constexpr qsizetype MaxPushTextLength = 1024;
    // Rows read from the event log at a time for QNLOG_GETALLITEMS.
    static constexpr std::size_t ItemPageSize = 1000;

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

    std::function<void(const Veyra::StoredLogItem&)> GetLogItemCallback() override { return logItemCallback; }
    void SetLogStore(std::shared_ptr<Veyra::LogStore> store) override;

    QNLogInfo* GetPublisher() const { return publisher.get(); }

    // "ids": absent (or not an array) selects every item; present, each element gives (its
    // "senderGuid" text, its "seqNumber" as a whole number, 0 when it is none).
    static std::optional<std::vector<Veyra::LogRecordKey>> ParseIds(const QJsonObject& data);
    // The decimal integer at the start of the text (white space and a sign allowed), else 0.
    static int ParseLevel(const QString& text);

private:
    QNLogHandler();
    std::shared_ptr<Veyra::LogStore> Store() const;

    QHash<QString, int> commands;
    ClientManager* clientManager = nullptr;
    // The server it is registered with: the device log manager, pausing and the catalogue events.
    ControlApiServer* server = nullptr;
    std::unique_ptr<QNLogInfo> publisher;
    std::function<void(const Veyra::StoredLogItem&)> logItemCallback;
    mutable std::mutex storeLock; // the store is set on the main thread, read on the processing thread
    std::shared_ptr<Veyra::LogStore> logStore;
    bool registered = false;
};
