#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ClientManager;
class ControlApiServer;
class DiscoveryInfo;
class IModelInterface;
class IdentifyInfo;
class ListenerInfo;

// The handler of the topic "DEVICE_DISCOVERY": the host interfaces the program listens on for
// loudspeakers, discovery settings and rounds, the discovered devices, identify (locate) requests,
// a device's network settings, and the DISCOVERY, IDENTIFY and LISTENER subscriptions. Checks the
// request's fields in order, then makes one model-client call and writes the reply. One per
// process (GetInstance); every request on the message-processing thread, one at a time, without a
// lock. The installed callbacks touch only the publishers; LISTENER reports arrive on the protocol
// driver's thread and are posted to the message-processing thread.
class DeviceDiscoveryHandler : public MessageHandler {
public:
    static DeviceDiscoveryHandler& GetInstance();
    ~DeviceDiscoveryHandler() override;

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    // Drops every observer of the three publishers; the installed callbacks stay.
    void Reset() override;

    // Once, at start-up before the server starts: registers under "DEVICE_DISCOVERY" with the
    // server (its connections get the pushes, its event log the adapter events), makes the three
    // publishers and installs the discovery callback; whether that installation succeeded.
    virtual bool Initialize(ControlApiServer& server);

    // A discovery round now (the flag only shows in the log); at start-up, after the server started.
    void InvokeDoNetDiscovery(bool force);

    // Install one callback in the model client; the installed flag, which once true stays true.
    bool SetupDiscoverySubscribe();
    bool SetupIdentifySubscribe();
    bool SetupListenerSubscribe();
    void ProcessDiscoverySubscribe(const std::string& connectionId, HandlerResponse& response);
    void ProcessIdentifySubscribe(const std::string& connectionId, HandlerResponse& response);
    void ProcessListenerSubscribe(const std::string& connectionId, HandlerResponse& response);
    // False for an empty connection id; true otherwise, registering the connection's client once
    // when the client manager knows it.
    bool AddDiscoveryObserver(const std::string& connectionId);
    bool AddIdentifyObserver(const std::string& connectionId);
    bool AddListenerObserver(const std::string& connectionId);
    // The name of the host interface with exactly this MAC address, else the MAC itself.
    QString GetInterfaceNameByMac(const QString& mac);
    // 400, "Error: <command> failed, missing field: <field>".
    static void SetMissingFieldError(HandlerResponse& response, const QString& command, const QString& field);

    bool IsDiscoverySubscribed() const { return discoverySubscribed; }
    bool IsIdentifySubscribed() const { return identifySubscribed; }
    bool IsListenerSubscribed() const { return listenerSubscribed; }
    DiscoveryInfo* GetDiscoveryInfo() const { return discoveryInfo.get(); }
    IdentifyInfo* GetIdentifyInfo() const { return identifyInfo.get(); }
    ListenerInfo* GetListenerInfo() const { return listenerInfo.get(); }

private:
    enum Command : std::int32_t {
        AddAllInterfaces = 0,
        AddInterface = 1,
        AddInterfaceByMac = 2,
        GetDiscovered = 3,
        ListInterfaces = 4,
        Locate = 5,
        RemoveAllInterfaces = 6,
        RemoveInterface = 7,
        RemoveInterfaceByMac = 8,
        SetDiscoInterval = 9,
        SetKeepAliveInterval = 10,
        SetReplyTimeout = 11,
        SubscribeDiscovery = 12,
        SubscribeIdentify = 13,
        UnsubscribeDiscovery = 14,
        UnsubscribeIdentify = 15,
        SetNetworkInfo = 16,
        DoNetDiscovery = 17,
        SubscribeAddRemoveListener = 18,
        UnsubscribeAddRemoveListener = 19,
        SendDisco = 20,
    };

    DeviceDiscoveryHandler();
    // The registered server's model interface; throws std::runtime_error when none is set.
    IModelInterface& Model() const;
    // A catalogue event in the registered server's event log; nothing before registration.
    void RaiseCatalogEvent(int code, const std::map<std::string, std::string>& values) const;
    // The commands that call the model client, inside the exception guard.
    void Run(std::int32_t command, const QString& word, HandlerResponse& response, const QJsonObject& data);

    void AddAll(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void AddOne(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void AddByMac(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void ListDiscovered(HandlerResponse& response, const QString& word);
    void ListHostInterfaces(HandlerResponse& response);
    void LocateDevice(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void RemoveOne(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void RemoveByMac(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void SetInterval(std::int32_t command, HandlerResponse& response, const QJsonObject& data, const QString& word);
    void SetNetwork(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void Discover(HandlerResponse& response, const QJsonObject& data);
    void SendDiscoRequest(HandlerResponse& response, const QJsonObject& data, const QString& word);

    QHash<QString, std::int32_t> commands;
    std::unique_ptr<DiscoveryInfo> discoveryInfo;
    bool discoverySubscribed = false;
    std::unique_ptr<IdentifyInfo> identifyInfo;
    bool identifySubscribed = false;
    std::unique_ptr<ListenerInfo> listenerInfo;
    bool listenerSubscribed = false;
    ClientManager* clientManager = nullptr;
    ControlApiServer* server = nullptr;
    bool registered = false;
};
