#include "qnloghandler.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/subject_info/qnloginfo.h"

#include "controlapi/caslogging.h"
#include "controlapi/client.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "modelcontract/interfaces/idevicelogmanager.h"

#include "devicelogstore/logstore/logstore.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>
#include <map>

namespace {

enum Command {
    SetLogLevel = 0,
    SubscribeOnLog = 1,
    UnsubscribeOnLog = 2,
    Push = 3,
    Pause = 4,
    Resume = 5,
    GetAllItems = 6,
    ClearLogs = 7,
    MarkAsRead = 8,
};

void Reply(HandlerResponse& response, int status, const QString& message)
{
    response.status = status;
    response.response.insert("message", message);
}

} // namespace

QNLogHandler& QNLogHandler::GetInstance()
{
    static QNLogHandler handler;
    return handler;
}

QNLogHandler::QNLogHandler()
    : commands{{QStringLiteral("QNLOG_SETLOGLEVEL"), SetLogLevel},
               {QStringLiteral("QNLOG_SUBSCRIBE_ONLOG"), SubscribeOnLog},
               {QStringLiteral("QNLOG_UNSUBSCRIBE_ONLOG"), UnsubscribeOnLog},
               {QStringLiteral("QNLOG_PUSH"), Push},
               {QStringLiteral("QNLOG_PAUSE"), Pause},
               {QStringLiteral("QNLOG_RESUME"), Resume},
               {QStringLiteral("QNLOG_GETALLITEMS"), GetAllItems},
               {QStringLiteral("QNLOG_CLEARLOGS"), ClearLogs},
               {QStringLiteral("QNLOG_MARKASREAD"), MarkAsRead}},
      publisher(std::make_unique<QNLogInfo>())
{
    logItemCallback = [publisher = publisher.get()](const Veyra::StoredLogItem& item) {
        publisher->ProcessPublish(item);
    };
}

QNLogHandler::~QNLogHandler() = default;

void QNLogHandler::Initialize(ControlApiServer& server)
{
    if (registered)
        return;
    registered = true;
    clientManager = &server.GetClientManager();
    this->server = &server;
    server.RegisterHandler("QNLOG", this);
    server.SetQNLogHandler(this);
}

void QNLogHandler::SetLogStore(std::shared_ptr<Veyra::LogStore> store)
{
    std::lock_guard<std::mutex> guard(storeLock);
    logStore = std::move(store);
}

std::shared_ptr<Veyra::LogStore> QNLogHandler::Store() const
{
    std::lock_guard<std::mutex> guard(storeLock);
    return logStore;
}

void QNLogHandler::ClientDisconnected(std::string connectionId)
{
    publisher->RemoveObserver(connectionId);
}

void QNLogHandler::Reset()
{
    publisher->RemoveAllObservers();
}

int QNLogHandler::ParseLevel(const QString& text)
{
    const std::string digits = text.toStdString();
    std::size_t at = 0;
    while (at < digits.size() && (digits[at] == ' ' || (digits[at] >= '\t' && digits[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-'))
        negative = digits[at++] == '-';
    long long value = 0;
    for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; ++at) {
        value = value * 10 + (digits[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break; // out of range: clamped below
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::optional<std::vector<Veyra::LogRecordKey>> QNLogHandler::ParseIds(const QJsonObject& data)
{
    const auto found = data.constFind("ids");
    if (found == data.constEnd() || !found->isArray())
        return std::nullopt;
    const QJsonArray ids = found->toArray();
    std::vector<Veyra::LogRecordKey> keys;
    keys.reserve(static_cast<std::size_t>(ids.size()));
    for (const QJsonValue& element : ids) {
        const QJsonObject id = element.toObject();
        // Sequence numbers are 64-bit: exact as far as a JSON number is (2^53); anything that is
        // not a whole number reads 0.
        keys.push_back(Veyra::LogRecordKey{id.value("senderGuid").toString().toStdString(),
                                           static_cast<int64_t>(id.value("seqNumber").toInteger(0))});
    }
    return keys;
}

bool QNLogHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    const QString command = data.value("command").toString();
    response.response.insert("command", "AT_" + command);
    const auto found = commands.constFind(command);
    if (found == commands.constEnd()) {
        Reply(response, 400, "Error: Invalid command " + command);
        return true;
    }
    const QString connectionId = QString::fromStdString(info.connectionId);
    // The level, the pause, the catalogue events and the subscriptions are the server's; the
    // store's commands are not.
    const bool needsServer =
        *found == SetLogLevel || *found == SubscribeOnLog || *found == Push || *found == Pause || *found == Resume;
    if (needsServer && !server) {
        Reply(response, 500, "Error: QNLOG is not registered with a server");
        return true;
    }
    switch (*found) {
    case SetLogLevel: {
        QString text;
        if (!handler_utils::GetStringField(text, data, "loglevel")) {
            Reply(response, 400, "Error: SetLoggingLevel request invalid, loglevel field must not be empty");
            break;
        }
        if (const auto manager = server->GetDeviceLogManager())
            manager->SetLogLevel(ParseLevel(text));
        Reply(response, 200, "SetLoggingLevel executed successfully");
        break;
    }
    case SubscribeOnLog:
        if (auto client = clientManager->GetClient(info.connectionId))
            publisher->RegisterObserver(info.connectionId, std::move(client));
        Reply(response, 200, "OnLog subscribed - " + connectionId);
        break;
    case UnsubscribeOnLog:
        publisher->RemoveObserver(info.connectionId);
        Reply(response, 200, "OnLog unsubscribed - " + connectionId);
        break;
    case Push: {
        const QJsonValue code = data.value("errorCode");
        const qint64 wide = code.toInteger(0);
        const int errorCode = wide >= INT_MIN && wide <= INT_MAX ? static_cast<int>(wide) : 0;
        const QJsonArray parameters = data.value("parameters").toArray();
        if (parameters.size() > MaxPushParameters) {
            Reply(response, 400, QString("Error: Push takes at most %1 parameters").arg(MaxPushParameters));
            break;
        }
        const bool tooLong = std::any_of(parameters.begin(), parameters.end(), [](const QJsonValue& element) {
            const QJsonObject parameter = element.toObject();
            return parameter.value("key").toString().size() > MaxPushTextLength ||
                   parameter.value("value").toString().size() > MaxPushTextLength;
        });
        if (tooLong) {
            Reply(response, 400,
                  QString("Error: Push keys and values take at most %1 characters").arg(MaxPushTextLength));
            break;
        }
        std::map<std::string, std::string> values;
        for (const QJsonValue& element : parameters) {
            const QJsonObject parameter = element.toObject();
            values[parameter.value("key").toString().toStdString()] = parameter.value("value").toString().toStdString();
        }
        server->RaiseCatalogEvent(errorCode, values);
        Reply(response, 200, "Push executed successfully");
        break;
    }
    case Pause:
        server->SetDeviceLogPaused(true);
        Reply(response, 200, "Pause executed successfully");
        break;
    case Resume:
        server->SetDeviceLogPaused(false);
        Reply(response, 200, "Resume executed successfully");
        break;
    case GetAllItems: {
        const auto store = Store();
        if (!store) {
            Reply(response, 500, "Error: LogStore is not set");
            break;
        }
        // Converted a page at a time: the rows are never all held twice.
        QJsonArray items;
        store->ReadAllPaged(ItemPageSize, [&items](std::vector<Veyra::StoredLogItem>&& page) {
            for (const Veyra::StoredLogItem& item : page)
                items.append(QNLogInfo::ItemToJson(item));
        });
        response.response.insert("itemList", items);
        Reply(response, 200, "GetAllItems executed successfully");
        break;
    }
    case ClearLogs: {
        const auto store = Store();
        if (!store) {
            Reply(response, 500, "Error: LogStore is not set");
            break;
        }
        if (const auto keys = ParseIds(data))
            store->Delete(*keys);
        else
            store->DeleteAll();
        Reply(response, 200, "ClearLogs executed successfully");
        break;
    }
    case MarkAsRead: {
        const auto store = Store();
        if (!store) {
            Reply(response, 500, "Error: LogStore is not set");
            break;
        }
        // "unread" true marks the items new again; read is its opposite.
        const bool read = !data.value("unread").toBool(false);
        if (const auto keys = ParseIds(data))
            store->MarkAsRead(*keys, read);
        else
            store->MarkAllAsRead(read);
        Reply(response, 200, "MarkAsRead executed successfully");
        break;
    }
    default:
        break;
    }
    return true;
}
