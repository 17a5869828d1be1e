#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>

class UpdateRecords;
struct CloudUpdateContext;
struct HandlerResponse;
struct MessageInfo;

// APPLY_FIRMWARE_UPDATE: checks the recorded firmware file against its hash again, configures the
// firmware upgrade and starts it for the request's devices, and turns the upgrade's reports into
// APPLY_FIRMWARE pushes (a FirmwareApplication per request) until every device has ended. Keeps
// the machine awake while an application runs. Owned by the cloud update handler.
// Threads: the commands, every field and the reports on the control API's processing thread; the
// upgrade's own threads only post their reports there.
class FirmwareApplier {
public:
    // What a request may carry before it is refused.
    static constexpr int MaxGuids = 1024;
    static constexpr int MaxReportBytes = 64 * 1024;

    FirmwareApplier(CloudUpdateContext& context, UpdateRecords& records);

    // The key that verifies firmware packages, handed on with every application.
    void SetPublicKey(std::string key) { publicKey = std::move(key); }
    void ApplyFirmwareUpdate(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);

    struct Running;

private:
    void Report(const std::shared_ptr<Running>& application, const QString& report);
    void Finish(const std::shared_ptr<Running>& application);

    CloudUpdateContext& context;
    UpdateRecords& records;
    std::string publicKey;
};
