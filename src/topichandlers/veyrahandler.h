#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"
#include "modelcontract/interfaces/simulateddevicecap.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class Capabilities;
class ClientManager;
class ControlApiServer;
class FingerprintInfo;
class IModelInterface;
class InternalEventBus;
class SyncStatusInfo;

// The handler of the topic "VEYRA": the simulated devices of the object model (added from a device
// class's capability record, listed, described, deleted), their pairing with discovered network
// devices, sending, going online and offline, the fingerprint written into devices, and the
// "SYNC_STATUS" and "FINGERPRINT" subscriptions. Validates, resolves ids, calls one model-client
// operation per command and writes the reply. One per process (GetInstance), registered at
// start-up; every call on the message-processing thread, one at a time, without a lock.
class VeyraHandler : public MessageHandler {
public:
    static constexpr int32_t MeterPollIntervalMs = 50;
    static constexpr int32_t SensorPollIntervalMs = 2000;
    static constexpr int LocalPresets = 1;
    // Devices one request may add or delete; a longer list is refused whole (400).
    static constexpr int MaxDevicesPerRequest = 1024;
    // Simulated devices at once, all requests and every other maker together: the one cap of the
    // model contract (SimulatedDeviceCap, the setting MALVENT_MAX_SIMULATED_DEVICES). An add past
    // it is refused whole (400).
    static constexpr int DefaultMaxSimulatedDevices = static_cast<int>(SimulatedDeviceCap::DefaultLimit);
    static constexpr const char* MaxSimulatedDevicesSetting = SimulatedDeviceCap::Setting;
    static int MaxSimulatedDevices();

    static VeyraHandler& GetInstance();

    // Once, at start-up: registers under "VEYRA" with the server, whose connections the pushes go
    // to, makes the two publishers and loads the device capability store it is handed from the
    // library file with its files under `baseFolder`. The device events go out on `events`.
    void Initialize(ControlApiServer& server, Capabilities& store, InternalEventBus& events, const QString& baseFolder,
                    const QString& capabilityLibraryPath);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

    // Install the push callbacks in the model client; the installed flag (false when it failed).
    bool SetupSyncStatusSubscribe();
    bool SetupFingerprintSubscribe();
    void SubscribeSyncStatus(const std::string& connectionId, HandlerResponse& response);
    void SubscribeFingerprint(const std::string& connectionId, HandlerResponse& response);
    bool AddSyncStatusObserver(const std::string& connectionId);
    bool AddFingerprintObserver(const std::string& connectionId);

    // Once true they stay true for the run: each callback is installed at most once.
    bool IsSyncStatusCallbackInstalled() const { return syncStatusCallbackInstalled; }
    bool IsFingerprintCallbackInstalled() const { return fingerprintCallbackInstalled; }
    SyncStatusInfo* GetSyncStatusInfo() const { return syncStatusInfo.get(); }
    FingerprintInfo* GetFingerprintInfo() const { return fingerprintInfo.get(); }

private:
    enum Command {
        AddSimulatedDevice = 0,
        AddSimulatedDevices = 1,
        DeleteSimulatedDevice = 2,
        DeleteSimulatedDevices = 3,
        GetSimulatedDevices = 4,
        GetSimulatedDeviceInfo = 5,
        SetSimulatedDeviceInfo = 6,
        Match = 7,
        Unmatch = 8,
        NeedsSync = 9,
        Send = 10,
        GoOnline = 11,
        GoOffline = 12,
        SubscribeSyncStatusCommand = 13,
        SubscribeFingerprintCommand = 14,
        SetFingerprint = 15,
    };

    VeyraHandler();
    // The server's model interface, re-read at each use; throws std::runtime_error when none is set.
    IModelInterface& Model() const;
    void Run(int command, const QString& word, HandlerResponse& response, const QJsonObject& data);

    void AddOne(HandlerResponse& response, const QJsonObject& data);
    void AddMany(HandlerResponse& response, const QJsonObject& data);
    void DeleteOne(HandlerResponse& response, const QJsonObject& data);
    void DeleteMany(HandlerResponse& response, const QJsonObject& data);
    void List(HandlerResponse& response);
    void Describe(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void Modify(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void MatchDevices(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void UnmatchDevice(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void CheckSync(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void SendPresets(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void Online(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void Offline(HandlerResponse& response, const QJsonObject& data, const QString& word);
    void StoreFingerprint(HandlerResponse& response, const QJsonObject& data);

    QHash<QString, int> commands;
    ClientManager* clientManager = nullptr;
    Capabilities* capabilities = nullptr;
    InternalEventBus* eventBus = nullptr;
    std::unique_ptr<SyncStatusInfo> syncStatusInfo;
    std::unique_ptr<FingerprintInfo> fingerprintInfo;
    bool syncStatusCallbackInstalled = false;
    bool fingerprintCallbackInstalled = false;
    bool registered = false;
    int32_t meterPollIntervalMs = MeterPollIntervalMs;
    int32_t sensorPollIntervalMs = SensorPollIntervalMs;
    QString applicationDirPath;
};
