#include "firmwareapplier.h"

#include "cloudupdatecontext.h"
#include "firmwareapplication.h"
#include "firmwareupgrader.h"
#include "updaterecords.h"

#include "controlapi/messagehandler.h"
#include "controlapi/subject_info/cloudupdatepushes.h"

#include <QJsonArray>

#include <vector>

// One running application: its id, its push subject and its devices' bookkeeping.
struct FirmwareApplier::Running {
    QString id;
    std::shared_ptr<FirmwareUpdateInfo> subject;
    FirmwareApplication devices;
    bool finished = false;
};

FirmwareApplier::FirmwareApplier(CloudUpdateContext& context, UpdateRecords& records)
    : context(context),
      records(records)
{}

void FirmwareApplier::ApplyFirmwareUpdate(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    CU_LOG(Debug, "APPLY_FIRMWARE_UPDATE");
    QString updateId, hash;
    if (!CloudUpdateContext::BoundedField(updateId, data, "updateId") ||
        !CloudUpdateContext::BoundedField(hash, data, "fileHash")) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: updateId and fileHash fields must not be empty");
        return;
    }
    const std::optional<QString> recorded = records.FirmwareFile(hash);
    if (!recorded) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: firmware not found in download cache");
        return;
    }
    std::vector<std::string> guids;
    const QJsonArray list = data.value("guids").toArray();
    if (list.size() > MaxGuids) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: too many devices");
        return;
    }
    for (const QJsonValue& guid : list)
        guids.push_back(guid.toString().left(CloudUpdateContext::MaxIdLength).toStdString());
    const QString fileName = *recorded;
    const QString folder = context.cache->getFirmwareUpdatesPath();
    const QString path = folder + "/" + fileName;
    if (!context.cache->validateDownload(folder, fileName, hash)) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: file is invalid or inaccessible");
        CU_LOG(Warning, "Firmware update failed for " + fileName.toStdString() + " file is invalid or inaccessible");
        FileSystemError status;
        context.cache->deleteFirmwareDownload(fileName, status);
        records.ForgetFirmware(hash);
        return;
    }
    const FirmwareUpgradeSettings settings{"RS256", publicKey, folder.toStdString(), "65536", "1", "3", "10000"};
    if (!context.upgrader || !context.upgrader->Configure(settings)) {
        response.status = 500;
        response.response.insert("error", "Firmware update failed: VeyraClient failed to set firmware configuration");
        return;
    }
    const std::string url = "file://" + path.toStdString();
    if (context.running.Has(updateId)) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: updateId is already in use");
        return;
    }
    auto application = std::make_shared<Running>(
        Running{updateId, std::make_shared<FirmwareUpdateInfo>(updateId), FirmwareApplication(guids), false});
    context.RegisterRequester(*application->subject, info);
    std::weak_ptr<Running> weak = application;
    context.running.Put(updateId, [this, weak] {
        auto a = weak.lock();
        if (!a || a->finished)
            return;
        const FirmwareApplication::Push push = a->devices.Abort();
        a->subject->processPublish(push.progress, push.status, push.complete, push.failed, push.message);
        Finish(a);
        CU_LOG(Debug, "Firmware application aborted " + a->id.toStdString());
    });
    // Reports arrive on the upgrade's threads; each is handled on the processing thread.
    const bool started = context.upgrader->Upgrade(guids, url, [this, application](const std::string& report) {
        const QString text = QString::fromStdString(report.substr(0, MaxReportBytes));
        context.Post([this, application, text] { Report(application, text); });
    });
    if (!started) {
        // A refused start leaves nothing running behind.
        application->finished = true;
        application->subject->RemoveAllObservers();
        context.running.Remove(updateId);
        response.status = 500;
        response.response.insert("error", "Firmware update failed: VeyraClient failed to apply firmware update");
        return;
    }
    response.response.insert("updateId", updateId);
    response.response.insert("progress", "0");
    response.response.insert("status", "Initiating");
    response.response.insert("complete", false);
    response.response.insert("updateType", "APPLY_FIRMWARE");
    response.response.insert("failed", false);
    response.response.insert("message", "Successfully started applying firmware update");
    context.Sleep(1, true);
}

void FirmwareApplier::Report(const std::shared_ptr<Running>& application, const QString& report)
{
    if (application->finished)
        return;
    for (const FirmwareApplication::Push& push : application->devices.Take(report))
        application->subject->processPublish(push.progress, push.status, push.complete, push.failed, push.message,
                                             push.deviceId);
    if (application->devices.Ended())
        Finish(application);
}

void FirmwareApplier::Finish(const std::shared_ptr<Running>& application)
{
    application->finished = true;
    application->subject->RemoveAllObservers();
    context.running.Remove(application->id);
    context.Sleep(1, false);
}
