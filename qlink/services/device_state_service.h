#pragma once

#include "log/quenta_log.h"
#include "services/idevice_state_service.h"

namespace Quenta {

class IDeviceState;

// Answers "getdevicestate", "getpresetinfo" and "setip" from the host's IDeviceState and sends
// them for the discovery service and the device objects. One per driver, created and owned by it.
// OnSignal and the last-settings record belong to the driver's I/O thread; the send operations
// only build and send and may be called from any thread. It takes no lock.
class DeviceStateService : public ISignalObserver<MessageSignalData>,
                           public IGiveMessageMapToMessageReceiver,
                           public IServiceBaseImpl<IDeviceStateService>,
                           public QuentaLoggable {
public:
    // The host object is not owned and must outlive the service; without a driver nothing is sent.
    DeviceStateService(IServiceDriver* driver, IDeviceState* deviceState);
    ~DeviceStateService() override;
    DeviceStateService(const DeviceStateService&) = delete;
    DeviceStateService& operator=(const DeviceStateService&) = delete;

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    // Answers requests of the three words and of the presets list (an empty list); replies and
    // other words pass by untouched.
    void OnSignal(MessageSignalData& data) override;

    void RequestDeviceState(TcpSocket* connection) override;
    void SendDeviceState(Socket* connection) override;
    void RequestPresetInfo(TcpSocket* connection) override;
    void SendPresetInfo(Socket* connection, bool isDirty) override;
    void RequestPresetList(TcpSocket* connection) override;
    void SendPresetList(Socket* connection) override;
    void BroadcastSetIp(const NetworkSettings& settings) override;
    void SendSetIp(TcpSocket* connection, const NetworkSettings& settings) override;
    void SendSetIpReply(Socket* connection, const NetworkSettings& settings) override;

    MessageSignal& GetDeviceStateSignal() { return deviceStateSignal; }
    // "getpresetinfo" answered with isdirty "false".
    void AnswerPresetInfo(Socket* connection);
    MessageSignal& GetPresetInfoSignal() { return presetInfoSignal; }
    MessageSignal& GetSetIpSignal() { return setIpSignal; }
    // False when the settings equal the last ones acted on; otherwise they become the last ones.
    bool IsNewNetworkSettings(const NetworkSettings& settings);
    static bool StoreNetworkSettings(const NetworkSettings& incoming, NetworkSettings& stored);

private:
    void HandleSetIp(MessageSignalData& data);
    void Send(Socket* connection, Message& message, bool request);

    IServiceDriver* const driver;
    IDeviceState* const deviceState;
    NetworkSettings lastSettings;
    MessageSignal deviceStateSignal;
    MessageSignal presetInfoSignal;
    MessageSignal setIpSignal;
    // Declared after the signals they observe, so they are disconnected first.
    ObserverConnection<MessageSignalData> deviceStateConnection;
    ObserverConnection<MessageSignalData> presetInfoConnection;
    ObserverConnection<MessageSignalData> setIpConnection;
};

} // namespace Quenta
