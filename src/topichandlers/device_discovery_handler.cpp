/*
 * Answers the DEVICE_DISCOVERY commands by checking the request's fields, calling the model and
 * writing the result into the reply. ProcessMessage handles the subscription commands itself and
 * sends the others through Run, where an exception becomes an error reply. Three publishers, for
 * discovery, identify and add/remove listener reports, stand between the model's callbacks and the
 * subscribed connections. Initialize creates them and installs the discovery callback; the other
 * two callbacks wait for their first subscriber. The callbacks keep pointers to the publishers, so
 * these stay in place while connections come and go.
 */
#include "device_discovery_handler.h"

#include "controlapi/handlers/devicerecord.h"
#include "controlapi/handlers/handler_utils.h"
#include "controlapi/handlers/publisherobservers.h"
#include "controlapi/handlers/requestfields.h"
#include "controlapi/subject_info/discoveryinfo.h"

#include "controlapi/caslogging.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/threadid.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>
#include <QPointer>

#include <stdexcept>
#include <utility>
#include <vector>

// The parentheses around message matter: callers pass a concatenation, and without them
// toStdString would apply to its last operand only.
#define DISCOVERY_LOG(level, function, message) CAS_LOG(level, function, (message).toStdString())

namespace {

constexpr const char* Topic = "DEVICE_DISCOVERY";
// Codes handed to RaiseCatalogEvent: 6003 after RemoveByMac, 6004 after AddByMac, each with the
// adapter's name as the value for [NAME].
constexpr int AdapterRemovedEvent = 6003;
constexpr int AdapterAddedEvent = 6004;

// Lines from the command methods that Run calls also carry ProcessMessage as their origin, because
// the name is fixed here.
void Log(const QString& message)
{
    DISCOVERY_LOG(Debug, "DeviceDiscoveryHandler::ProcessMessage", message);
}

// Sets the status and overwrites an earlier "message"; other keys already in the response, such as
// the echoed command, stay.
void Reply(HandlerResponse& response, int32_t status, const QString& message)
{
    response.status = status;
    response.response.insert("message", message);
}

// The model's interface takes std::string while requests arrive as QString. toStdString encodes as
// UTF-8, and Text is the way back.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

using handler_utils::ExceptionText;

// For the command ADD_INTERFACE and the field port this gives "Error: ADD_INTERFACE request
// invalid, port field is malformed".
QString Malformed(const QString& word, const char* field)
{
    return "Error: " + word + " request invalid, " + QString::fromLatin1(field) + " field is malformed";
}

// The text for a model call that returned false. Callers send it with 500, which sets it apart
// from the 400 of a bad request.
QString ModelFailed(const QString& what)
{
    return "Error: VeyraClient failed to return " + what + " request";
}

// "dhcp" as the two commands that take it read it; false (reply set) when absent or not a boolean.
bool ReadDhcp(bool& dhcp, HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    // Missing and malformed both end in 400 but with different texts; the malformed case leaves
    // the switch to reach its reply below.
    switch (RequestFields::ReadBoolean(dhcp, data, "dhcp")) {
    case RequestFields::BooleanField::Valid:
        return true;
    case RequestFields::BooleanField::Missing:
        Reply(response, 400, "Error: " + word + " request invalid, dhcp field must not be empty");
        return false;
    case RequestFields::BooleanField::Malformed:
        break;
    }
    Reply(response, 400, Malformed(word, "dhcp"));
    return false;
}

using handler_utils::AddObserver;

} // namespace

// The instance exists from the first call on, but its publishers are null until Initialize has
// run, hence the null tests in the methods that use them.
DeviceDiscoveryHandler& DeviceDiscoveryHandler::GetInstance()
{
    static DeviceDiscoveryHandler instance;
    return instance;
}

// Maps the request's word to the number that ProcessMessage and Run switch on. A new command needs
// an entry here and a case in one of the two: with only the entry it is accepted and then falls
// through Run without a status or message.
DeviceDiscoveryHandler::DeviceDiscoveryHandler()
    : commands{{"ADD_ALL_INTERFACES", AddAllInterfaces},
               {"ADD_INTERFACE", AddInterface},
               {"ADD_INTERFACE_BY_MAC", AddInterfaceByMac},
               {"GET_DISCOVERED", GetDiscovered},
               {"LIST_INTERFACES", ListInterfaces},
               {"LOCATE", Locate},
               {"REMOVE_ALL_INTERFACES", RemoveAllInterfaces},
               {"REMOVE_INTERFACE", RemoveInterface},
               {"REMOVE_INTERFACE_BY_MAC", RemoveInterfaceByMac},
               {"SET_DISCO_INTERVAL", SetDiscoInterval},
               {"SET_KEEP_ALIVE_INTERVAL", SetKeepAliveInterval},
               {"SET_REPLY_TIMEOUT", SetReplyTimeout},
               {"SUBSCRIBE_DISCOVERY", SubscribeDiscovery},
               {"SUBSCRIBE_IDENTIFY", SubscribeIdentify},
               {"UNSUBSCRIBE_DISCOVERY", UnsubscribeDiscovery},
               {"UNSUBSCRIBE_IDENTIFY", UnsubscribeIdentify},
               {"SET_NETWORK_INFO", SetNetworkInfo},
               {"DO_NET_DISCOVERY", DoNetDiscovery},
               {"SUBSCRIBE_ADD_REMOVE_LISTENER", SubscribeAddRemoveListener},
               {"UNSUBSCRIBE_ADD_REMOVE_LISTENER", UnsubscribeAddRemoveListener},
               {"SEND_DISCO", SendDisco}}
{}

// The casts give the three publishers one common pointer type, which the braced list needs.
// Pointers are null when Initialize was never called.
DeviceDiscoveryHandler::~DeviceDiscoveryHandler()
{
    // At exit the log hook may already be gone: drop the observers without the reset's log line.
    for (SubjectInfo* publisher :
         {static_cast<SubjectInfo*>(discoveryInfo.get()), static_cast<SubjectInfo*>(identifyInfo.get()),
          static_cast<SubjectInfo*>(listenerInfo.get())})
        if (publisher)
            publisher->RemoveAllObservers();
}

// May be called again: the registration and the publishers are kept, and only the discovery setup
// is tried anew. The return value is the result of that setup alone, so false does not mean the
// topic is unregistered.
bool DeviceDiscoveryHandler::Initialize(ControlApiServer& server)
{
    // Registered once, with one server: its connections and event log from then on.
    if (!registered) {
        // The parameter hides the member of the same name, so this-> is needed. The server is not
        // owned and must outlive its use here, as the listener callback holds the pointer too.
        this->server = &server;
        clientManager = &server.GetClientManager();
        server.RegisterHandler(Topic, this);
        registered = true;
    }
    // Existing publishers are never replaced, because callbacks already given to the model point
    // at them; a new object would leave those pointers dangling.
    if (!discoveryInfo)
        discoveryInfo = std::make_unique<DiscoveryInfo>();
    if (!identifyInfo)
        identifyInfo = std::make_unique<IdentifyInfo>();
    if (!listenerInfo)
        listenerInfo = std::make_unique<ListenerInfo>();
    return SetupDiscoverySubscribe();
}

void DeviceDiscoveryHandler::RaiseCatalogEvent(int code, const std::map<std::string, std::string>& values) const
{
    // Before Initialize there is no server and the event is dropped without a trace, so a command
    // does not fail over its event.
    if (server)
        server->RaiseCatalogEvent(code, values);
}

// Looks the model up on each call instead of keeping it, and throws when there is none. Call it
// where an exception is caught: ProcessMessage does so around Run, and InvokeDoNetDiscovery has
// its own catch.
IModelInterface& DeviceDiscoveryHandler::Model() const
{
    IModelInterface* model = RegisteredModel();
    if (!model)
        throw std::runtime_error("no model client");
    return *model;
}

void DeviceDiscoveryHandler::InvokeDoNetDiscovery(bool force)
{
    CAS_LOG(Information, "DeviceDiscoveryHandler::InvokeDoNetDiscovery",
            std::string("Force Device discovery start after IpadLock ") + __PRETTY_FUNCTION__);
    (void)force; // a round is a round; the flag is only the caller's intent
    // This method writes no reply, so a failure can only be logged. The catch keeps a missing
    // model from throwing into the caller.
    try {
        Model().DoNetDiscovery();
    } catch (const std::exception& exception) {
        DISCOVERY_LOG(Warning, "DeviceDiscoveryHandler::InvokeDoNetDiscovery",
                      "Device discovery failed to start: " + ExceptionText(exception));
    }
}

// Returns true for each command, known or not; whether it worked is told by the response.
bool DeviceDiscoveryHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    QString word;
    handler_utils::GetStringField(word, data, "command");
    // Set before the lookup, so the reply to an unknown word still says which word it answers.
    response.response.insert("command", "AT_" + word);
    const auto found = commands.constFind(word);
    if (found == commands.constEnd()) {
        Reply(response, 400, "Error: Invalid command");
        return true;
    }
    const std::int32_t command = found.value();
    if (command != Locate && command != SetNetworkInfo)
        Log("Processing " + word);

    // These six need the connection id, which Run does not receive, so they are finished here,
    // outside the try block below.
    switch (command) {
    case SubscribeDiscovery:
        ProcessDiscoverySubscribe(info.connectionId, response);
        return true;
    case SubscribeIdentify:
        ProcessIdentifySubscribe(info.connectionId, response);
        return true;
    case SubscribeAddRemoveListener:
        ProcessListenerSubscribe(info.connectionId, response);
        return true;
    case UnsubscribeDiscovery:
        // The publisher is null if Initialize never ran. The reply is 200 in that case too, and
        // also when the connection had no subscription: what counts is that none is left
        // afterwards.
        if (discoveryInfo)
            discoveryInfo->RemoveObserver(info.connectionId);
        Reply(response, 200, "Sucessfully unsubscribed from Device Discovery");
        return true;
    case UnsubscribeIdentify:
        if (identifyInfo)
            identifyInfo->RemoveObserver(info.connectionId);
        Reply(response, 200, "Sucessfully unsubscribed from Identify Updates");
        return true;
    case UnsubscribeAddRemoveListener:
        if (listenerInfo)
            listenerInfo->RemoveObserver(info.connectionId);
        Reply(response, 200, "Sucessfully unsubscribed from Add/Remove Listener");
        return true;
    default:
        break;
    }
    // Command methods may throw at any model call, Model() itself included when no client is
    // registered. Turned into a reply here, a failing command still gets its answer.
    try {
        Run(command, word, response, data);
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, word, exception);
    }
    return true;
}

// Each method called here writes the reply itself, so nothing is added after it returns.
// Exceptions are left to the caller.
void DeviceDiscoveryHandler::Run(std::int32_t command, const QString& word, HandlerResponse& response,
                                 const QJsonObject& data)
{
    switch (command) {
    case AddAllInterfaces:
        return AddAll(response, data, word);
    case AddInterface:
        return AddOne(response, data, word);
    case AddInterfaceByMac:
        return AddByMac(response, data, word);
    case GetDiscovered:
        return ListDiscovered(response, word);
    case ListInterfaces:
        return ListHostInterfaces(response);
    case Locate:
        return LocateDevice(response, data, word);
    case RemoveAllInterfaces:
        // There is no result to test, so only an exception keeps the success reply from being
        // sent.
        Model().RemoveAllInterfaces();
        return Reply(response, 200, "REMOVE_ALL_INTERFACES issued successfully");
    case RemoveInterface:
        return RemoveOne(response, data, word);
    case RemoveInterfaceByMac:
        return RemoveByMac(response, data, word);
    case SetDiscoInterval:
    // Three commands that differ only in field name and model call; the number is passed on so
    // that SetInterval can tell them apart.
    case SetKeepAliveInterval:
    case SetReplyTimeout:
        return SetInterval(command, response, data, word);
    case SetNetworkInfo:
        return SetNetwork(response, data, word);
    case DoNetDiscovery:
        return Discover(response, data);
    case SendDisco:
        return SendDiscoRequest(response, data, word);
    // Subscription commands never get here, as ProcessMessage has already returned for them.
    default:
        return;
    }
}

void DeviceDiscoveryHandler::AddAll(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    // An empty optional means no usable port and ends in 400 before the model is touched. The
    // other commands that take a port follow the same pattern.
    const std::optional<std::uint16_t> port = RequestFields::ReadPort(data, "port");
    if (!port)
        return Reply(response, 400, Malformed(word, "port"));
    Model().AddAllInterfacs(*port);
    Reply(response, 200, "ADD_ALL_INTERFACES issued successfully");
}

// Checks ip, port, subnet and dhcp in this order, and the first that fails decides the reply. mac
// and gateway are optional, and their absence does not fail the command.
void DeviceDiscoveryHandler::AddOne(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    QString ip, subnet, mac, gateway;
    if (!handler_utils::ParseMandatoryStringField(ip, data, "ip", word, response))
        return;
    const std::optional<std::uint16_t> port = RequestFields::ReadPort(data, "port");
    if (!port)
        return Reply(response, 400, Malformed(word, "port"));
    if (!handler_utils::ParseMandatoryStringField(subnet, data, "subnet", word, response))
        return;
    bool dhcp = false;
    if (!ReadDhcp(dhcp, response, data, word))
        return;
    // A gateway without a MAC is not passed on.
    if (handler_utils::GetStringField(mac, data, "mac"))
        handler_utils::GetStringField(gateway, data, "gateway");
    // Five of the six arguments are an address, mask or port taken from the request, and several
    // share one type, so the compiler would not notice two of them swapped.
    if (!Model().AddInterface(Utf8(ip), *port, Utf8(subnet), dhcp, Utf8(mac), Utf8(gateway)))
        return Reply(response, 500, ModelFailed("ADD_INTERFACE"));
    Reply(response, 200, "ADD_INTERFACE issued successfully");
}

void DeviceDiscoveryHandler::AddByMac(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const std::optional<std::uint16_t> port = RequestFields::ReadPort(data, "port");
    if (!port)
        return Reply(response, 400, Malformed(word, "port"));
    QString mac;
    if (!handler_utils::ParseMandatoryStringField(mac, data, "mac", word, response))
        return;
    // A refusal returns before the event below, so the catalog records only adapters that the
    // model accepted.
    if (!Model().AddInterfacebyMac(Utf8(mac), *port))
        return Reply(response, 500, ModelFailed("ADD_INTERFACE_BY_MAC"));
    // The event names the adapter as the host lists it; if the lookup finds nothing, the MAC from
    // the request stands in for the name.
    RaiseCatalogEvent(AdapterAddedEvent, {{"[NAME]", Utf8(GetInterfaceNameByMac(mac))}});
    Reply(response, 200, "ADD_INTERFACE_BY_MAC issued successfully");
}

// Catches exceptions itself, although ProcessMessage would as well, in order to log what the
// listing ran into before the error reply is written.
void DeviceDiscoveryHandler::ListDiscovered(HandlerResponse& response, const QString& word)
{
    try {
        std::vector<Veyra::CNetDeviceInfo> devices;
        Model().GetDiscoveredDevices(devices); // not running: nothing discovered
        Log("zOdidavidu ListDiscoveredDevices gives us " + QString::number(devices.size()) + " items.");
        QJsonArray list;
        // The count above is the listing's one line: a thousand devices are listed again and again.
        for (const Veyra::CNetDeviceInfo& device : devices) {
            QJsonObject record;
            // The column argument selects the form of the record for an entry in the discovered
            // list.
            DeviceRecord::Write(record, device, DeviceRecord::Column::DiscoveredEntry);
            list.append(record);
        }
        // The status is set directly because this reply carries the list instead of a message.
        // With no devices found it is still 200, with an empty deviceList.
        response.status = 200;
        response.response.insert("deviceList", list);
    } catch (const std::exception& exception) {
        Log("zOdidavidu ListDiscoveredDevices gives us an exception " + ExceptionText(exception));
        handler_utils::CommandException(response, word, exception);
    }
}

// Reports the host's own adapters, not discovered devices. The vector and the host name are filled
// by one model call and used only if it returns true.
void DeviceDiscoveryHandler::ListHostInterfaces(HandlerResponse& response)
{
    std::vector<Veyra::InterfaceAdapterInfo> interfaces;
    std::string hostName;
    if (!Model().ListInterfaces(interfaces, hostName))
        return Reply(response, 500, ModelFailed("LIST_INTERFACES"));
    QJsonArray list;
    for (const Veyra::InterfaceAdapterInfo& adapter : interfaces) {
        // The leading underscores belong to the reply's format: renaming a key here changes what
        // the client receives.
        list.append(QJsonObject{{"_dhcp", adapter.dhcp},
                                {"_dynamicDNS", adapter.dynamicDns},
                                {"_isUp", adapter.isUp},
                                {"_dns1", Text(adapter.dns1)},
                                {"_dns2", Text(adapter.dns2)},
                                {"_gateway", Text(adapter.gateway)},
                                {"_ipv4", Text(adapter.ipv4)},
                                {"_ipv6", Text(adapter.ipv6)},
                                {"_mac", Text(adapter.mac)},
                                {"_name", Text(adapter.name)},
                                {"_subnetMask", Text(adapter.subnetMask)}});
    }
    response.status = 200;
    response.response.insert("hostName", Text(hostName));
    response.response.insert("interfaces", list);
}

// The caller names the device by its physicalId, but the model locates by guid, so the id is first
// matched against the discovered devices. One that has not been discovered cannot be located.
void DeviceDiscoveryHandler::LocateDevice(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    QString physicalId;
    if (!handler_utils::GetStringField(physicalId, data, "physicalId"))
        return SetMissingFieldError(response, word, "physicalId");
    const std::optional<std::int32_t> timeout = RequestFields::ReadInteger(data, "timeout");
    if (!timeout)
        return SetMissingFieldError(response, word, "timeout");
    QString guid;
    // The match gets the response and the command word to write its own error, so only a log line
    // is added before returning.
    if (!handler_utils::MatchDiscoveredDevice(RegisteredModel(), guid, physicalId, response, word)) {
        Log("Failed to find guid corresponding to: " + physicalId);
        return;
    }
    // The model takes the timeout as text: 5 is passed as "5".
    Model().Locate(std::to_string(*timeout), Utf8(guid));
    Reply(response, 200, "LOCATE issued successfully");
}

// An interface is removed by the same pair of ip and port under which AddOne adds it.
void DeviceDiscoveryHandler::RemoveOne(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    QString ip;
    if (!handler_utils::ParseMandatoryStringField(ip, data, "ip", word, response))
        return;
    const std::optional<std::uint16_t> port = RequestFields::ReadPort(data, "port");
    if (!port)
        return Reply(response, 400, Malformed(word, "port"));
    if (!Model().RemoveInterface(Utf8(ip), *port))
        return Reply(response, 500, ModelFailed("REMOVE_INTERFACE"));
    Reply(response, 200, "REMOVE_INTERFACE issued successfully");
}

// Needs no port, unlike AddByMac: the MAC alone tells the model which interface to drop.
void DeviceDiscoveryHandler::RemoveByMac(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    QString mac;
    if (!handler_utils::ParseMandatoryStringField(mac, data, "mac", word, response))
        return;
    if (!Model().RemoveInterfacebyMac(Utf8(mac)))
        return Reply(response, 500, ModelFailed("REMOVE_INTERFACE_BY_MAC"));
    // Raised only after the model confirmed the removal. The name is looked up afterwards, among
    // the host's adapters, and an adapter that is no longer listed appears in the event under its
    // MAC.
    RaiseCatalogEvent(AdapterRemovedEvent, {{"[NAME]", Utf8(GetInterfaceNameByMac(mac))}});
    Reply(response, 200, "REMOVE_INTERFACE_BY_MAC issued successfully");
}

// Serves three commands. The value is read as a signed 32-bit integer and cast to unsigned without
// a range test here, so with a 32-bit unsigned 2000 stays 2000 and -1 becomes 4294967295.
void DeviceDiscoveryHandler::SetInterval(std::int32_t command, HandlerResponse& response, const QJsonObject& data,
                                         const QString& word)
{
    // The reply timeout arrives under "timeout", both intervals under "interval"; the error text
    // uses the same name, so it points at the field that was expected.
    const char* field = command == SetReplyTimeout ? "timeout" : "interval";
    const std::optional<std::int32_t> value = RequestFields::ReadInteger(data, QString::fromLatin1(field));
    if (!value)
        return Reply(response, 400, Malformed(word, field));
    // Passed on as given; the driver holds it within its range.
    const unsigned milliseconds = static_cast<unsigned>(*value);
    IModelInterface& model = Model();
    if (command == SetDiscoInterval) {
        model.SetDiscoInterval(milliseconds);
        return Reply(response, 200, "SET_DISCO_INTERVAL issued successfully");
    }
    if (command == SetKeepAliveInterval) {
        model.SetKeepAliveDiscoInterval(milliseconds);
        return Reply(response, 200, "SET_KEEP_ALIVE_INTERVAL issued successfully");
    }
    // Reached only for SetReplyTimeout, since Run passes just three numbers and the other two have
    // returned.
    model.SetReplyTimeout(milliseconds);
    Reply(response, 200, "SET_REPLY_TIMEOUT issued successfully");
}

// All five texts are mandatory, the address, mask and gateway even when dhcp is true. The || chain
// stops at the first that fails, so one reply is written for it and the rest are not read.
void DeviceDiscoveryHandler::SetNetwork(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    QString guid, mac, ip, subnetMask, gateway;
    if (!handler_utils::ParseMandatoryStringField(guid, data, "guid", word, response) ||
        !handler_utils::ParseMandatoryStringField(mac, data, "mac", word, response) ||
        !handler_utils::ParseMandatoryStringField(ip, data, "ip", word, response) ||
        !handler_utils::ParseMandatoryStringField(subnetMask, data, "subnetMask", word, response) ||
        !handler_utils::ParseMandatoryStringField(gateway, data, "gateway", word, response))
        return;
    bool dhcp = false;
    if (!ReadDhcp(dhcp, response, data, word))
        return;
    // The order differs from the one in which the fields are read: mac comes first and guid last.
    // All the texts share one type, so a swap would compile and send the wrong settings.
    if (!Model().SetIPRequest(Utf8(mac), dhcp, Utf8(ip), Utf8(subnetMask), Utf8(gateway), Utf8(guid)))
        return Reply(response, 500, "Error: VeyraClient failed to return SetNetworkInfo request");
    Reply(response, 200, "SetNetworkInfo request successful");
}

void DeviceDiscoveryHandler::Discover(HandlerResponse& response, const QJsonObject& data)
{
    // Absent or not a boolean: a forced round, and the reply says so. The round is the same either way.
    bool force = true;
    // Only whether the field was a valid boolean is used; its value has no influence on the call
    // below.
    const bool given = RequestFields::ReadBoolean(force, data, "force") == RequestFields::BooleanField::Valid;
    Model().DoNetDiscovery();
    // The status stays 200 even when "error" is added. For {"force": "yes"} the round starts, and
    // the reply holds both the success message and the error text.
    Reply(response, 200, "DO_NET_DISCOVERY issued successfully");
    if (!given)
        response.response.insert("error", "DoNetDiscovery failed: force field is malformed or missing");
}

// Sends on the port from the request; a false result from the model becomes a 500, as with the
// interface commands.
void DeviceDiscoveryHandler::SendDiscoRequest(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const std::optional<std::uint16_t> port = RequestFields::ReadPort(data, "port");
    if (!port)
        return Reply(response, 400, Malformed(word, "port"));
    if (!Model().SendDiscoCommand(*port))
        return Reply(response, 500, ModelFailed("SEND_DISCO"));
    Reply(response, 200, "SEND_DISCO issued successfully");
}

// Begins with the MAC as the answer, so the caller gets a text for its event even if the listing
// fails or nothing matches. It can still throw when no model is registered.
QString DeviceDiscoveryHandler::GetInterfaceNameByMac(const QString& mac)
{
    QString name = mac;
    std::vector<Veyra::InterfaceAdapterInfo> interfaces;
    std::string hostName;
    if (!Model().ListInterfaces(interfaces, hostName))
        return name;
    const std::string wanted = Utf8(mac);
    // The comparison is exact, letter case included: a MAC sent in capitals does not match one
    // listed in small letters, and the MAC itself is returned. The first match wins.
    for (const Veyra::InterfaceAdapterInfo& adapter : interfaces)
        if (adapter.mac == wanted)
            return Text(adapter.name);
    return name;
}

// LocateDevice uses this in place of Malformed, so its replies read "failed, missing field" rather
// than "field is malformed".
void DeviceDiscoveryHandler::SetMissingFieldError(HandlerResponse& response, const QString& command,
                                                  const QString& field)
{
    Reply(response, 400, "Error: " + command + " failed, missing field: " + field);
}

// ---- subscriptions

void DeviceDiscoveryHandler::ProcessDiscoverySubscribe(const std::string& connectionId, HandlerResponse& response)
{
    // Initialize has normally done this already. The second try is for the case where it failed
    // then, for example because no model was registered yet. Its result is not looked at: the
    // connection is added as an observer all the same.
    if (!discoverySubscribed)
        SetupDiscoverySubscribe();
    // 502 tells the client that its connection could not be added as an observer, as opposed to a
    // fault in its request.
    if (!AddDiscoveryObserver(connectionId))
        return Reply(response, 502, "Error: Subscription failed: Client connection invalid");
    Reply(response, 200, "Device Discovery Subscription Succeeded");
}

void DeviceDiscoveryHandler::ProcessIdentifySubscribe(const std::string& connectionId, HandlerResponse& response)
{
    // Initialize does not install this callback, so the first subscriber does. Later subscribers
    // find the flag set and are only added as observers.
    if (!identifySubscribed)
        SetupIdentifySubscribe();
    if (!AddIdentifyObserver(connectionId))
        return Reply(response, 502, "Error: Subscription failed: Client connection invalid");
    Reply(response, 200, "Identify Update Subscription Succeeded");
}

void DeviceDiscoveryHandler::ProcessListenerSubscribe(const std::string& connectionId, HandlerResponse& response)
{
    // Installed on first demand as well; until then the model reports no listener changes to this
    // handler.
    if (!listenerSubscribed)
        SetupListenerSubscribe();
    if (!AddListenerObserver(connectionId))
        return Reply(response, 502, "Error: Subscription failed: Client connection invalid");
    Reply(response, 200, "Add/Remove Listener Subscription Succeeded");
}

// The publisher keeps its observers by connection id, so the unsubscribe command and
// ClientDisconnected can remove them with that id alone.
bool DeviceDiscoveryHandler::AddDiscoveryObserver(const std::string& connectionId)
{
    return AddObserver(discoveryInfo.get(), clientManager, connectionId);
}

bool DeviceDiscoveryHandler::AddIdentifyObserver(const std::string& connectionId)
{
    return AddObserver(identifyInfo.get(), clientManager, connectionId);
}

bool DeviceDiscoveryHandler::AddListenerObserver(const std::string& connectionId)
{
    return AddObserver(listenerInfo.get(), clientManager, connectionId);
}

// Connects the model's discovery callback to the publisher. The callback holds a plain pointer, so
// the publisher must live as long as the model may call it. An exception, such as that from
// Model() without a client, goes to the second function, which logs it; no reply is written here.
bool DeviceDiscoveryHandler::SetupDiscoverySubscribe()
{
    return handler_utils::InstallPublisher(
        discoveryInfo.get(), discoverySubscribed,
        [this](DiscoveryInfo& publisher) {
            // The model's own result is returned, so a refused subscription is not taken for an
            // installed one.
            return Model().SubscribeDiscovery(
                [target = &publisher](const Veyra::CNetDeviceInfo& device, bool discovered) {
                    target->ProcessPublish(device, discovered);
                });
        },
        [](const std::exception& exception) {
            DISCOVERY_LOG(Debug, "DeviceDiscoveryHandler::SetupDiscoverySubscribe",
                          "VeyraClient exception thrown while setting up discovery subscribtion: " +
                              ExceptionText(exception));
        });
}

bool DeviceDiscoveryHandler::SetupIdentifySubscribe()
{
    return handler_utils::InstallPublisher(
        identifyInfo.get(), identifySubscribed,
        [this](IdentifyInfo& publisher) {
            CAS_LOG(Debug, "DeviceDiscoveryHandler::SetupIdentifySubscribe", "Subscribed to OnLocate");
            // Setting this callback gives no result to pass on, hence the fixed true below; a
            // failure can show only as an exception.
            Model().SetOnIdentify([target = &publisher](const Veyra::xLocateInfo& notice, bool isLocate) {
                target->ProcessPublish(notice, isLocate);
            });
            return true;
        },
        [](const std::exception& exception) {
            DISCOVERY_LOG(Debug, "DeviceDiscoveryHandler::SetupIdentifySubscribe",
                          "VeyraClient exception thrown while setting up identify subscribtion: " +
                              ExceptionText(exception));
        });
}

// Differs from the other two setups in that its callback moves the report to another thread when
// needed. It relies on server being set, which holds because Initialize stores it before it
// creates listenerInfo.
bool DeviceDiscoveryHandler::SetupListenerSubscribe()
{
    return handler_utils::InstallPublisher(
        listenerInfo.get(), listenerSubscribed,
        [this](ListenerInfo& publisher) {
            CAS_LOG(Debug, "DeviceDiscoveryHandler::SetupListenerSubscribe", "Subscribed to AddRemoveListeners");
            // The report comes on the protocol driver's thread; the publisher belongs to the
            // message-processing thread.
            Model().OnAddRemoveListener(
                [target = &publisher, server = server](const std::string& address, std::uint16_t port, bool added) {
                    // Already on the right thread, the report is published at once, with no detour
                    // through the queue.
                    if (server->IsServiceThread()) {
                        target->ProcessPublish(address, port, added);
                        return;
                    }
                    // The address is copied into the task, because the reference belongs to the
                    // driver's call and may be gone when the task runs. QPointer turns null when
                    // the publisher is destroyed, so a report still queued at that moment is
                    // dropped instead of reaching a dead object.
                    server->PostToProcessingThread([self = QPointer<ListenerInfo>(target), address, port, added] {
                        if (self)
                            self->ProcessPublish(address, port, added);
                    });
                });
            return true;
        },
        [](const std::exception& exception) {
            DISCOVERY_LOG(Debug, "DeviceDiscoveryHandler::SetupListenerSubscribe",
                          "VeyraClient exception thrown while setting up add/remove listener subscribtion: " +
                              ExceptionText(exception));
        });
}

// Removes the connection from all three publishers without asking which it had subscribed to. The
// model's callbacks stay installed, so the next subscriber needs no new setup.
void DeviceDiscoveryHandler::ClientDisconnected(std::string connectionId)
{
    if (discoveryInfo)
        discoveryInfo->RemoveObserver(connectionId);
    if (identifyInfo)
        identifyInfo->RemoveObserver(connectionId);
    if (listenerInfo)
        listenerInfo->RemoveObserver(connectionId);
}

// Drops the subscribers only. Registration, publishers and the model's callbacks remain, so
// clients can subscribe again afterwards without another Initialize.
void DeviceDiscoveryHandler::Reset()
{
    CAS_LOG(Debug, "DeviceDiscoveryHandler::Reset", "Resetting DeviceDiscoveryHandler " + CurrentThreadId());
    if (discoveryInfo)
        discoveryInfo->RemoveAllObservers();
    if (identifyInfo)
        identifyInfo->RemoveAllObservers();
    if (listenerInfo)
        listenerInfo->RemoveAllObservers();
}
