#include "veyrahandler.h"

#include "controlapi/handlers/devicerecord.h"
#include "controlapi/handlers/handler_utils.h"
#include "controlapi/handlers/publisherobservers.h"
#include "controlapi/subject_info/fingerprintinfo.h"
#include "controlapi/subject_info/syncstatusinfo.h"
#include "venue/capabilities.h"

#include "controlapi/caslogging.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr const char* Topic = "VEYRA";

void Log(const QString& message)
{
    CAS_LOG(Debug, "VeyraHandler::ProcessMessage", message.toStdString());
}

void Reply(HandlerResponse& response, int32_t status, const QString& message)
{
    response.status = status;
    response.response.insert("message", message);
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

std::vector<std::string> Utf8List(const QStringList& texts)
{
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts)
        list.push_back(Utf8(text));
    return list;
}

QString Field(const QJsonObject& object, const char* key)
{
    QString value;
    handler_utils::GetStringField(value, object, QString::fromLatin1(key));
    return value;
}

bool Present(QString& value, const QJsonObject& object, const char* key)
{
    return handler_utils::GetStringField(value, object, QString::fromLatin1(key));
}

} // namespace

VeyraHandler& VeyraHandler::GetInstance()
{
    static VeyraHandler instance;
    return instance;
}

VeyraHandler::VeyraHandler()
    : commands{{"ADD_SIMULATED_DEVICE", AddSimulatedDevice},
               {"ADD_SIMULATED_DEVICES", AddSimulatedDevices},
               {"DELETE_SIMULATED_DEVICE", DeleteSimulatedDevice},
               {"DELETE_SIMULATED_DEVICES", DeleteSimulatedDevices},
               {"GET_SIMULATED_DEVICES", GetSimulatedDevices},
               {"GET_SIMULATED_DEVICE_INFO", GetSimulatedDeviceInfo},
               {"SET_SIMULATED_DEVICE_INFO", SetSimulatedDeviceInfo},
               {"MATCH", Match},
               {"UNMATCH", Unmatch},
               {"NEEDS_SYNC", NeedsSync},
               {"SEND", Send},
               {"GO_ONLINE", GoOnline},
               {"GO_OFFLINE", GoOffline},
               {"SUBSCRIBE_SYNC_STATUS", SubscribeSyncStatusCommand},
               {"SUBSCRIBE_FINGERPRINT", SubscribeFingerprintCommand},
               {"SET_FINGERPRINT", SetFingerprint}}
{}

void VeyraHandler::Initialize(ControlApiServer& server, Capabilities& store, InternalEventBus& events,
                              const QString& baseFolder, const QString& capabilityLibraryPath)
{
    capabilities = &store;
    eventBus = &events;
    // Registered once, with one server: its connections are the ones pushed to from then on.
    if (!registered) {
        clientManager = &server.GetClientManager();
        server.RegisterHandler(Topic, this);
        registered = true;
    }
    if (!syncStatusInfo)
        syncStatusInfo = std::make_unique<SyncStatusInfo>();
    if (!fingerprintInfo)
        fingerprintInfo = std::make_unique<FingerprintInfo>(&server);
    applicationDirPath = baseFolder;
    capabilities->LoadCapabilities(capabilityLibraryPath, baseFolder);
}

int VeyraHandler::MaxSimulatedDevices()
{
    return static_cast<int>(SimulatedDeviceCap::Limit());
}

IModelInterface& VeyraHandler::Model() const
{
    IModelInterface* model = RegisteredModel();
    if (!model)
        throw std::runtime_error("no model client");
    return *model;
}

bool VeyraHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    const QString word = Field(data, "command");
    response.response.insert("command", "AT_" + word);
    const auto found = commands.constFind(word);
    if (found == commands.constEnd()) {
        Reply(response, 400, "Error: Invalid command");
        return true;
    }
    // Only the server reaches it, after Initialize handed the stores; a direct call before is refused.
    if (!capabilities || !eventBus) {
        Reply(response, 503, "Error: The VEYRA topic is not ready");
        return true;
    }
    switch (found.value()) {
    case SubscribeSyncStatusCommand:
        Log("Processing " + word);
        SubscribeSyncStatus(info.connectionId, response);
        return true;
    case SubscribeFingerprintCommand:
        Log("Processing " + word);
        SubscribeFingerprint(info.connectionId, response);
        return true;
    case SetFingerprint:
        StoreFingerprint(response, data);
        return true;
    default:
        break;
    }
    try {
        Log("Processing " + word);
        Run(found.value(), word, response, data);
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, word, exception);
    }
    return true;
}

void VeyraHandler::Run(int command, const QString& word, HandlerResponse& response, const QJsonObject& data)
{
    switch (command) {
    case AddSimulatedDevice:
        return AddOne(response, data);
    case AddSimulatedDevices:
        return AddMany(response, data);
    case DeleteSimulatedDevice:
        return DeleteOne(response, data);
    case DeleteSimulatedDevices:
        return DeleteMany(response, data);
    case GetSimulatedDevices:
        return List(response);
    case GetSimulatedDeviceInfo:
        return Describe(response, data, word);
    case SetSimulatedDeviceInfo:
        return Modify(response, data, word);
    case Match:
        return MatchDevices(response, data, word);
    case Unmatch:
        return UnmatchDevice(response, data, word);
    case NeedsSync:
        return CheckSync(response, data, word);
    case Send:
        return SendPresets(response, data, word);
    case GoOnline:
        return Online(response, data, word);
    case GoOffline:
        return Offline(response, data, word);
    default:
        return;
    }
}

void VeyraHandler::AddOne(HandlerResponse& response, const QJsonObject& data)
{
    QString name, guid, className;
    if (!Present(name, data, "name"))
        return Reply(response, 400, "Error: AddSimulatedDevice request invalid, name field must not be empty");
    if (!Present(guid, data, "guid"))
        return Reply(response, 400, "Error: AddSimulatedDevice request invalid, guid field must not be empty");
    if (!Present(className, data, CapabilityKeys::ClassName))
        return Reply(response, 400, "Error: AddSimulatedDevice request invalid, className field must not be empty");

    Model(); // no model client: the guard's internal-exception reply
    if (!handler_utils::CanAddSimulatedDevices(RegisteredModel(), 1))
        return Reply(response, 400,
                     "Error: AddSimulatedDevice refused, at most " + QString::number(MaxSimulatedDevices()) +
                         " simulated devices");
    const DeviceCapabilities entry = capabilities->GetByClassName(className);
    if (!handler_utils::AddSimulatedDevice(RegisteredModel(), Utf8(name), Utf8(guid), Utf8(entry.designFile),
                                           Utf8List(entry.objectFiles), Utf8List(entry.meterList),
                                           Utf8List(entry.sensorList)))
        return Reply(response, 500, "Error: VeyraClient failed to add simulated device " + name);
    Log("Added simulated device " + name + " with guid " + guid);
    Reply(response, 200, "Simulated device " + name + " added successfully");
}

void VeyraHandler::AddMany(HandlerResponse& response, const QJsonObject& data)
{
    QString className;
    if (!data.contains("nameGuidPairs"))
        return Reply(response, 400,
                     "Error: AddSimulatedDevices request invalid, nameGuidPairs field must not be empty");
    if (!Present(className, data, CapabilityKeys::ClassName))
        return Reply(response, 400, "Error: AddSimulatedDevices request invalid, className field must not be empty");

    Model(); // no model client: the guard's internal-exception reply
    const DeviceCapabilities entry = capabilities->GetByClassName(className);
    std::vector<std::pair<std::string, std::string>> pairs;
    const QJsonArray array = data.value("nameGuidPairs").toArray();
    if (array.size() > MaxDevicesPerRequest)
        return Reply(response, 400,
                     "Error: AddSimulatedDevices request invalid, more than " + QString::number(MaxDevicesPerRequest) +
                         " nameGuidPairs");
    pairs.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        const QJsonObject pair = element.toObject();
        QString name, guid;
        if (!Present(name, pair, "name") || !Present(guid, pair, "guid")) {
            Log("Error: Name and guid fields must both be populated within the nameGuidPairs field");
            return Reply(response, 400,
                         "Error: AddSimulatedDevices request invalid, name and guid must be populated in every "
                         "nameGuidPair");
        }
        pairs.emplace_back(Utf8(name), Utf8(guid));
    }
    if (!handler_utils::CanAddSimulatedDevices(RegisteredModel(), pairs.size()))
        return Reply(response, 400,
                     "Error: AddSimulatedDevices refused, at most " + QString::number(MaxSimulatedDevices()) +
                         " simulated devices");
    Log("AddSimulatedDevices: className: " + className + ", design: " + entry.designFile +
        ", objs: " + QString::number(entry.objectFiles.size()));

    std::vector<std::string> failedGuids;
    if (handler_utils::AddSimulatedDevices(RegisteredModel(), pairs, Utf8(entry.designFile),
                                           Utf8List(entry.objectFiles), Utf8List(entry.meterList),
                                           Utf8List(entry.sensorList), failedGuids))
        return Reply(response, 200, "Simulated devices were all added successfully");
    if (failedGuids.size() == pairs.size())
        return Reply(response, 500, "Error: VeyraClient failed to add simulated devices");

    // Some were added: each of those is announced once, in list order, as a full success would
    // have done; a GUID counts as added when the pairs name it more often than the failures do.
    std::vector<std::string> announced;
    for (const auto& pair : pairs) {
        const std::string& guid = pair.second;
        if (std::find(announced.begin(), announced.end(), guid) != announced.end())
            continue;
        const auto requested =
            std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == guid; });
        const auto failed = std::count(failedGuids.begin(), failedGuids.end(), guid);
        if (requested > failed) {
            announced.push_back(guid);
            eventBus->Publish(DeviceCreatedEvent(Text(guid)));
        }
    }
    QJsonArray failed;
    for (const std::string& guid : failedGuids)
        failed.append(Text(guid));
    Reply(response, 206, "Error: VeyraClient was only able to add some of the specified devices");
    response.response.insert("failedGuids", failed);
}

void VeyraHandler::DeleteOne(HandlerResponse& response, const QJsonObject& data)
{
    QString guid;
    if (!Present(guid, data, "guid"))
        return Reply(response, 400, "Error: DeleteSimulatedDevice request invalid, guid field must not be empty");
    const QString name = Field(data, "name");
    if (!Model().DeleteSimulatedDevice({Utf8(guid)}, true))
        return Reply(response, 500, "Error: VeyraClient failed to delete simulated device " + name);
    eventBus->Publish(DeviceDeletedEvent(guid));
    Log("Deleted simulated device " + name);
    Reply(response, 200, "Simulated device deleted successfully");
}

void VeyraHandler::DeleteMany(HandlerResponse& response, const QJsonObject& data)
{
    if (!data.contains("guids"))
        return Reply(response, 400, "Error: DeleteSimulatedDevices request invalid, guids field must not be empty");
    std::vector<std::string> guids;
    const QJsonArray array = data.value("guids").toArray();
    if (array.size() > MaxDevicesPerRequest)
        return Reply(response, 400,
                     "Error: DeleteSimulatedDevices request invalid, more than " +
                         QString::number(MaxDevicesPerRequest) + " guids");
    guids.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array)
        guids.push_back(Utf8(element.isString() ? element.toString() : QString()));
    if (!Model().DeleteSimulatedDevice(guids, true))
        return Reply(response, 500, "Error: VeyraClient failed to delete simulated devices");
    for (const std::string& guid : guids)
        eventBus->Publish(DeviceDeletedEvent(Text(guid)));
    Log("Deleted simulated devices");
    Reply(response, 200, "Simulated device deleted successfully");
}

void VeyraHandler::List(HandlerResponse& response)
{
    std::vector<Veyra::CSimDeviceInfo> devices;
    Model().GetSimulatedDevices(devices);
    // One line a listing: the page lists a thousand-speaker venue about once a second.
    Log("Get Simulated returned " + QString::number(devices.size()) + " devices");
    QJsonArray list;
    for (const Veyra::CSimDeviceInfo& device : devices) {
        QJsonObject entry;
        DeviceRecord::WriteSimulated(entry, device);
        list.append(entry);
    }
    response.status = 200;
    response.response.insert("deviceList", list);
}

void VeyraHandler::Describe(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString id = Field(data, "simulatedId");
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, id, response, word))
        return;
    Veyra::CSimDeviceInfo info(Utf8(guid));
    if (!Model().GetSimulatedDeviceInfo(Utf8(guid), info))
        return Reply(response, 500, "Error: VeyraClient failed to get info for simulated device " + id);
    // The model client leaves the record's own matched flag as it was made (false): a paired
    // device would read as unpaired next to its matchedGuid.
    info.matched = !info.matchedGuid.empty();
    response.status = 200;
    DeviceRecord::WriteSimulated(response.response, info);
}

void VeyraHandler::Modify(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString id = Field(data, "simulatedId");
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, id, response, word))
        return;
    IModelInterface& model = Model();
    Veyra::CSimDeviceInfo info(Utf8(guid));
    if (!model.GetSimulatedDeviceInfo(Utf8(guid), info))
        return Reply(response, 500,
                     "Error: VeyraClient failed to get initial info needed for modification of simulated device " + id);
    const QJsonObject changes = data.value("info").toObject();
    QString value;
    if (Present(value, changes, "name"))
        info.name = Utf8(value);
    if (Present(value, changes, "label"))
        info.label = Utf8(value);
    if (Present(value, changes, "location"))
        info.location = Utf8(value);
    if (Present(value, changes, "container"))
        info.container = Utf8(value);
    if (!model.SetSimulatedDeviceInfo(Utf8(guid), info))
        return Reply(response, 500,
                     "Error: VeyraClient failed to set simulated device info info needed for " +
                         Field(changes, "name"));
    Reply(response, 200, "Simulated device info set successfully");
}

void VeyraHandler::MatchDevices(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString simulatedId = Field(data, "simulatedId");
    const QString physicalId = Field(data, "physicalId");
    const bool send = data.value("send").toBool(false);
    Log("MATCH with sim: " + simulatedId + ", phys: " + physicalId + ", send: " + (send ? "true" : "false"));
    QString simulatedGuid, physicalGuid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), simulatedGuid, simulatedId, response, word) ||
        !handler_utils::MatchDiscoveredDevice(RegisteredModel(), physicalGuid, physicalId, response, word))
        return;
    if (!Model().MatchDevice(Utf8(simulatedGuid), Utf8(physicalGuid), send))
        return Reply(response, 500,
                     "Error: VeyraClient failed to match simulated device " + simulatedId + " to physical device " +
                         physicalId);
    Reply(response, 200, "Simulated Device " + simulatedId + " successfully matched to physical device " + physicalId);
}

void VeyraHandler::UnmatchDevice(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString id = Field(data, "simulatedId");
    Log("UNMATCH with sim: " + id);
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, id, response, word))
        return;
    if (!Model().UnmatchDevice(Utf8(guid)))
        return Reply(response, 500, "Error: VeyraClient failed to unmatch simulated device " + id);
    Reply(response, 200, "Simulated Device " + id + " successfully unmatched");
}

void VeyraHandler::CheckSync(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, Field(data, "simulatedId"), response, word))
        return;
    const bool needsSync = Model().NeedsSync(Utf8(guid));
    response.status = 200;
    response.response.insert("needsSync", needsSync);
}

void VeyraHandler::SendPresets(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString id = Field(data, "simulatedId");
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, id, response, word))
        return;
    if (!Model().Send(Utf8(guid), LocalPresets))
        return Reply(response, 500, "Error: VeyraClient failed to execute Send for simulated device " + id);
    Reply(response, 200, "Send executed successfully for simulated device " + id);
}

void VeyraHandler::Online(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString id = Field(data, "simulatedId");
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, id, response, word))
        return;
    bool receive = true;
    const QJsonValue requested = data.value("receive");
    if (requested.isBool())
        receive = requested.toBool();
    else
        response.response.insert("error", "GoOnline failed: receive field is malformed or missing");
    if (!Model().GoOnline(Utf8(guid), receive, meterPollIntervalMs, sensorPollIntervalMs, false, LocalPresets))
        return Reply(response, 500, "Error: VeyraClient failed to Go Online for simulated device " + id);
    Reply(response, 200, "Go Online executed successfully for simulated device " + id);
}

void VeyraHandler::Offline(HandlerResponse& response, const QJsonObject& data, const QString& word)
{
    const QString id = Field(data, "simulatedId");
    QString guid;
    if (!handler_utils::ResolveDeviceGuid(RegisteredModel(), guid, id, response, word))
        return;
    if (!Model().GoOffline(Utf8(guid)))
        return Reply(response, 500, "Error: VeyraClient failed to Go Offline for simulated device " + id);
    Reply(response, 200, "Go Offline executed successfully for simulated device " + id);
}

void VeyraHandler::StoreFingerprint(HandlerResponse& response, const QJsonObject& data)
{
    try {
        Log("SET_FINGERPRINT success");
        Model().SetFingerPrint(Utf8(Field(data, "fingerprint")));
        Reply(response, 200, " fingerprint set successfully");
        Log("fingerprint set");
    } catch (const std::exception& exception) {
        Log(QString("VeyraClient exception thrown while setting fingerprint: ") + exception.what());
        Reply(response, 500, "VeyraClient exception thrown while setting fingerprint: ");
    }
}

void VeyraHandler::SubscribeSyncStatus(const std::string& connectionId, HandlerResponse& response)
{
    if (!syncStatusCallbackInstalled && !SetupSyncStatusSubscribe())
        return Reply(response, 500, "Error: VeyraClient failed to subscribe to sync status");
    if (!AddSyncStatusObserver(connectionId))
        return Reply(response, 502, "Error: Subscription failed: Client connection invalid");
    Reply(response, 200, "Sync Status Subscription Succeeded");
}

void VeyraHandler::SubscribeFingerprint(const std::string& connectionId, HandlerResponse& response)
{
    if (!fingerprintCallbackInstalled && !SetupFingerprintSubscribe())
        return Reply(response, 500, "Error: VeyraClient failed to subscribe to fingerprint");
    if (!AddFingerprintObserver(connectionId))
        return Reply(response, 502, "Error: Subscription failed: Client connection invalid");
    Reply(response, 200, "Fingerprint Subscription Succeeded");
}

namespace {

using handler_utils::AddObserver;

using handler_utils::ExceptionText;

} // namespace

bool VeyraHandler::AddSyncStatusObserver(const std::string& connectionId)
{
    return AddObserver(syncStatusInfo.get(), clientManager, connectionId);
}

bool VeyraHandler::AddFingerprintObserver(const std::string& connectionId)
{
    return AddObserver(fingerprintInfo.get(), clientManager, connectionId);
}

bool VeyraHandler::SetupSyncStatusSubscribe()
{
    return handler_utils::InstallPublisher(
        syncStatusInfo.get(), syncStatusCallbackInstalled,
        [this](SyncStatusInfo& publisher) {
            Log("Subscribed to Sync Status");
            return Model().SetSubscribeConnectSend(
                [target = &publisher](const Veyra::CNetDeviceInfo& device) { target->ProcessPublish(device); });
        },
        [this](const std::exception& exception) {
            Log("VeyraClient exception thrown while setting up sync status subscription: " + ExceptionText(exception));
        });
}

bool VeyraHandler::SetupFingerprintSubscribe()
{
    return handler_utils::InstallPublisher(
        fingerprintInfo.get(), fingerprintCallbackInstalled,
        [this](FingerprintInfo& publisher) {
            Log("Subscribed to Fingerprint");
            return Model().SetSubOnFingerPrintChange([target = &publisher](const Veyra::CNetDeviceInfo& device,
                                                                           bool fingerprint, bool name,
                                                                           bool container) {
                target->ProcessPublish(device, fingerprint, name, container);
            });
        },
        [this](const std::exception& exception) {
            Log("VeyraClient exception thrown while setting up fingerprint subscription: " + ExceptionText(exception));
        });
}

void VeyraHandler::ClientDisconnected(std::string connectionId)
{
    if (syncStatusInfo)
        syncStatusInfo->RemoveObserver(connectionId);
    if (fingerprintInfo)
        fingerprintInfo->RemoveObserver(connectionId);
}

void VeyraHandler::Reset()
{
    CAS_LOG(Debug, "VeyraHandler::Reset", "Resetting VeyraHandler");
    if (syncStatusInfo)
        syncStatusInfo->RemoveAllObservers();
    if (fingerprintInfo)
        fingerprintInfo->RemoveAllObservers();
}
