/*
 * Receives the cloud update commands of the control API and routes each to the part that carries
 * it out. The parts work on one shared context holding the server, the cache, the installed
 * collaborators and the running operations. Initialize fills that context, registers the handler
 * and loads the stored records; until it has created the cache, ProcessMessage refuses each
 * command. A reset or a disconnection aborts the running operations through the same context.
 */
#include "cloud_update_handler.h"

#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"

namespace {

// Links the command names in commandCodes to the switch in ProcessMessage. The map stores plain
// int, so a compiler does not warn about a missing case: a new command needs a value here, a name
// in the map and a case in the switch. One without a case would be answered with status 200 and
// nothing done.
enum Command {
    GetCloudInfo,
    GetCachedFirmwareInfo,
    CancelDownload,
    DownloadCommand,
    DeleteFirmwareUpdate,
    GetFirmwareDownloadRecord,
    ApplyFirmwareUpdate,
    ApplySoftwareUpdate,
    SkipVersion,
    GetSkippedVersions,
    DeleteSkippedVersion,
    GetAppVersion,
    GetOs,
};

} // namespace

CloudUpdateHandler& CloudUpdateHandler::GetInstance()
{
    // Built on the first call, and only once even if several threads call at the same time.
    static CloudUpdateHandler instance;
    return instance;
}

// Members are built in the order the class declares them, not in the order written here. The
// context must stay declared before the parts, index before installer, and records and installer
// before downloads, because each is passed to the constructors of those that follow.
CloudUpdateHandler::CloudUpdateHandler()
    : records(context),
      index(context),
      installer(context, index),
      downloads(context, records, installer),
      applier(context, records),
      commandCodes{{"GET_CLOUD_INFO", GetCloudInfo},
                   {"GET_CACHED_FIRMWARE_INFO", GetCachedFirmwareInfo},
                   {"CANCEL_DOWNLOAD", CancelDownload},
                   {"DOWNLOAD", DownloadCommand},
                   {"DELETE_FIRMWARE_UPDATE", DeleteFirmwareUpdate},
                   {"GET_FIRMWARE_DOWNLOAD_RECORD", GetFirmwareDownloadRecord},
                   {"APPLY_FIRMWARE_UPDATE", ApplyFirmwareUpdate},
                   {"APPLY_SOFTWARE_UPDATE", ApplySoftwareUpdate},
                   {"SKIP_VERSION", SkipVersion},
                   {"GET_SKIPPED_VERSIONS", GetSkippedVersions},
                   {"DELETE_SKIPPED_VERSION", DeleteSkippedVersion},
                   {"GET_APP_VERSION", GetAppVersion},
                   {"GET_OS", GetOs}}
{}

CloudUpdateHandler::~CloudUpdateHandler() = default;

void CloudUpdateHandler::Initialize(ControlApiServer& server, const QString& appDataPath, const QString& currentVersion,
                                    const QString& lastVersion, SleepControl sleepControl,
                                    const QString& cloudInfoEndpoint, std::string firmwarePublicKey)
{
    // The context gets its server and client manager before the handler is registered below.
    context.server = &server;
    context.clientManager = &server.GetClientManager();
    context.sleepControl = std::move(sleepControl);
    this->currentVersion = currentVersion;
    this->lastVersion = lastVersion;
    index.SetEndpoint(cloudInfoEndpoint);
    applier.SetPublicKey(std::move(firmwarePublicKey));
    server.RegisterHandler("CLOUD_UPDATER", this);
    // A repeated call must not carry over operations, downloads or the installer noted for the
    // previous data folder, so these are emptied before the new cache is set up and its records
    // are read.
    context.running.Clear();
    downloads.Clear();
    installer.Forget();
    // Replaces and frees the helper of an earlier call. It comes before the two loads, which read
    // the records belonging to this data folder.
    context.cache = std::make_unique<FsHelper>(appDataPath);
    FileSystemError status;
    records.LoadFirmwareDownloads(status);
    records.LoadSkippedVersions(status);
}

void CloudUpdateHandler::SetNetworkAccessManager(NetworkAccessManager* manager)
{
    // Only the pointer is kept, so the manager must live for as long as operations may use it; the
    // same holds for the upgrader and the opener below.
    context.networkAccess = manager;
}

void CloudUpdateHandler::SetFirmwareUpgrader(FirmwareUpgrader* upgrader)
{
    context.upgrader = upgrader;
}

void CloudUpdateHandler::SetInstallerOpener(UrlOpener* opener)
{
    context.installerOpener = opener;
}

void CloudUpdateHandler::SetQuit(std::function<void()> value)
{
    context.quit = std::move(value);
}

bool CloudUpdateHandler::loadFirmwareDownloads(FileSystemError& response)
{
    return records.LoadFirmwareDownloads(response);
}

bool CloudUpdateHandler::saveFirmwareDownloads(FileSystemError& response)
{
    return records.SaveFirmwareDownloads(response);
}

bool CloudUpdateHandler::loadSkippedVersions(FileSystemError& response)
{
    return records.LoadSkippedVersions(response);
}

bool CloudUpdateHandler::saveSkippedVersions(FileSystemError& response)
{
    return records.SaveSkippedVersions(response);
}

void CloudUpdateHandler::removePendingOperation(const QString& id)
{
    context.running.Remove(id);
}

bool CloudUpdateHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    QString command;
    handler_utils::GetStringField(command, data, "command");
    // Set before the command is looked up, so a refusal names its command too: "GET_OS" is
    // answered as "AT_GET_OS", an unknown "FOO" as "AT_FOO".
    response.response.insert("command", "AT_" + command);
    const auto code = commandCodes.find(command.toStdString());
    // An unknown name and a handler not yet initialized get the same answer, 400 with a message.
    // Both return true, as a command carried out does; the status tells them apart.
    if (code == commandCodes.end() || !context.cache) {
        response.status = 400;
        response.response.insert("message", "Error: Invalid command " + command);
        return true;
    }
    CU_LOG(Debug, "ProcessMessage() Received command: AT_" + command.toStdString());
    // Success is assumed before the switch, and a part that receives the response can still
    // overwrite it. CancelDownload receives none, so its answer stays 200 even when no download is
    // running.
    response.status = 200;
    switch (code->second) {
    case GetCloudInfo:
        index.GetCloudInfo(response, info, data);
        break;
    case GetCachedFirmwareInfo:
        index.GetCachedFirmwareInfo(response);
        break;
    case CancelDownload:
        downloads.CancelDownload();
        break;
    case DownloadCommand:
        downloads.StartDownload(response, info, data);
        break;
    case DeleteFirmwareUpdate:
        records.DeleteFirmwareUpdate(response, data);
        break;
    case GetFirmwareDownloadRecord:
        records.GetFirmwareDownloadRecord(response);
        break;
    case ApplyFirmwareUpdate:
        applier.ApplyFirmwareUpdate(response, info, data);
        break;
    case ApplySoftwareUpdate:
        installer.ApplySoftwareUpdate(response);
        break;
    case SkipVersion:
        // The records part does not hold the index, so the class names the index knows at this
        // moment are passed in with the request.
        records.SkipVersion(response, data, index.ClassNames());
        break;
    case GetSkippedVersions:
        records.GetSkippedVersions(response);
        break;
    case DeleteSkippedVersion:
        records.DeleteSkippedVersion(response, data);
        break;
    case GetAppVersion:
        response.response.insert("currentVersion", currentVersion);
        response.response.insert("lastVersion", lastVersion);
        break;
    case GetOs:
        response.response.insert("OS", "WINDOWS");
        break;
    }
    CU_LOG(Information, "Before returning response");
    return true;
}

void CloudUpdateHandler::Reset()
{
    // The count is read before AbortAll, so the log tells how many operations the reset found
    // running.
    CU_LOG(Debug, "Resetting CloudUpdateHandler, aborting " + std::to_string(context.running.Count()) +
                      " ongoing network operations");
    // Only running operations end here; the cache, the collaborators and the endpoint stay set, so
    // commands are still accepted after a reset without another Initialize.
    context.running.AbortAll();
}

void CloudUpdateHandler::ClientDisconnected(std::string)
{
    // The connection id is not used: operations are not told apart by client, so a download that
    // one client started also ends when another one leaves.
    context.running.AbortAll();
}
