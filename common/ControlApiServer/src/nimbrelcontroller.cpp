/*
 * Turns one request into one reply, or into none when the handler will answer later. HandlePost()
 * reads the three envelope fields, checks them, and passes the request to RouteToHandler(), which
 * finds the handler by upper-cased topic. Refusals are thrown as MessageResponseException from
 * either method and become 400 replies in a single place, as do exceptions from the handlers. No
 * state is kept between requests.
 */
#include "nimbrelcontroller.h"

#include "caslogging.h"
#include "clientmanager.h"
#include "messageresponseexception.h"

#include <QJsonDocument>
#include <QString>

#include <algorithm>

namespace {

// Echoed in every reply: a longer one is refused, and echoed cut.
constexpr std::size_t MaxEchoedLength = 256;

// A field of another JSON type reads as the empty text.
std::string TextField(const QJsonObject& request, const char* key)
{
    // The result is UTF-8, so the length limit counts bytes: "é" takes two.
    return request.value(QLatin1String(key)).toString().toStdString();
}

} // namespace

NimbrelController::NimbrelController(const ClientManager& clientManager, HandlerMap handlers)
    : _clientManager(clientManager),
      _handlers(std::move(handlers))
{}

bool NimbrelController::HandlePost(QJsonObject& reply, const QJsonObject& request,
                                   const std::string& arrivingConnectionId)
{
    // Declared outside the try block so that a failure reply echoes whatever was read before it. A
    // request without a topic gets its connectionId back, with topic and commandId empty.
    std::string connectionId;
    std::string topic;
    std::string commandId;
    try {
        if (!request.contains(QLatin1String("connectionId")))
            throw MessageResponseException("The command must have a connectionId field!");
        connectionId = TextField(request, "connectionId");
        if (!request.contains(QLatin1String("topic")))
            throw MessageResponseException("The command must have a topic field!");
        topic = TextField(request, "topic");
        if (!request.contains(QLatin1String("commandId")))
            throw MessageResponseException("The command must have a command ID field!");
        commandId = TextField(request, "commandId");
        if (commandId.size() > MaxEchoedLength || topic.size() > MaxEchoedLength) {
            // Cut before throwing, because the failure reply echoes both. With a commandId of 300
            // bytes and a topic of 10, 256 and 10 remain.
            commandId.resize(std::min(commandId.size(), MaxEchoedLength));
            topic.resize(std::min(topic.size(), MaxEchoedLength));
            throw MessageResponseException("The command ID and topic may be at most " +
                                           std::to_string(MaxEchoedLength) + " bytes long!");
        }
        // A request may name only the connection it came in on, and that connection must still be
        // known to the client manager.
        if (connectionId != arrivingConnectionId || !_clientManager.HasClient(connectionId))
            throw MessageResponseException("The connectionId is invalid!");

        const QJsonValue dataValue = request.value(QLatin1String("data"));
        // Data that is absent or of another JSON type becomes an empty object, so handlers need
        // not check for it.
        const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();

        HandlerResponse response;
        // On false, reply stays untouched and whatever the handler put in response is dropped.
        if (!RouteToHandler(response, MessageInfo{connectionId, topic, commandId}, data))
            return false;
        reply = Envelope(MessageInfo{connectionId, topic, commandId}, response);
        return true;
    } catch (const MessageResponseException& refusal) {
        // This catch must stay ahead of the std::exception one, its base class, or the refusal
        // would lose its JSON form.
        const QJsonObject failure = refusal.ToJson();
        CAS_LOG(Warning, "NimbrelController::HandlePost",
                "Message Response exception thrown by handler: " +
                    QJsonDocument(failure).toJson(QJsonDocument::Compact).toStdString());
        reply = QJsonObject{{"data", QJsonObject{{"message", failure}}}, {"status", 400}};
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, "NimbrelController::HandlePost",
                std::string("General exception thrown by handler: ") + failure.what());
        // Here "message" is plain text, whereas a refusal puts an object there.
        reply = QJsonObject{{"data", QJsonObject{{"message", QString::fromUtf8(failure.what())}}}, {"status", 400}};
    } catch (...) {
        // Not allowed by the handler contract, but it must not end the processing thread.
        CAS_LOG(Warning, "NimbrelController::HandlePost", "General exception thrown by handler: Unknown exception");
        reply = QJsonObject{{"data", QJsonObject{{"message", "Unknown exception"}}}, {"status", 400}};
    }
    // Only the failure paths get here; a successful reply has these fields from Envelope().
    reply.insert("connectionId", QString::fromStdString(connectionId));
    reply.insert("topic", QString::fromStdString(topic));
    reply.insert("commandId", QString::fromStdString(commandId));
    return true;
}

QJsonObject NimbrelController::Envelope(const MessageInfo& info, const HandlerResponse& response)
{
    return QJsonObject{{"data", response.response},
                       {"status", response.status},
                       {"connectionId", QString::fromStdString(info.connectionId)},
                       {"topic", QString::fromStdString(info.topic)},
                       {"commandId", QString::fromStdString(info.commandId)}};
}

bool NimbrelController::RouteToHandler(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    // Only the lookup key changes case: "Meter" finds "METER", while the reply still carries
    // "Meter".
    const std::string upper = QString::fromStdString(info.topic).toUpper().toStdString();
    const auto found = _handlers.find(upper);
    // A topic registered with a null handler is refused like an unknown one.
    if (found == _handlers.end() || found->second == nullptr)
        throw MessageResponseException("Handler for topic " + upper + " not found.");
    return found->second->ProcessMessage(response, info, data);
}
