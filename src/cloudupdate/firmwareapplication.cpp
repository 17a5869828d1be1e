#include "firmwareapplication.h"

#include "cloudupdatecontext.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

FirmwareApplication::FirmwareApplication(const std::vector<std::string>& guids)
{
    for (const std::string& guid : guids) {
        const QString id = QString::fromStdString(guid);
        if (!Find(id))
            devices.push_back({id, false, false, QString(), QString()});
    }
}

FirmwareApplication::Device* FirmwareApplication::Find(const QString& deviceId)
{
    for (Device& device : devices)
        if (device.id == deviceId)
            return &device;
    return nullptr;
}

std::vector<FirmwareApplication::Push> FirmwareApplication::End(Push push)
{
    ended = true;
    return {std::move(push)};
}

FirmwareApplication::Push FirmwareApplication::Abort()
{
    ended = true;
    return {"0", "Aborting", false, true, "Firmware application aborted", QString()};
}

std::vector<FirmwareApplication::Push> FirmwareApplication::Take(const QString& report)
{
    if (ended)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(report.toUtf8());
    if (document.isNull() || !document.isObject()) {
        CU_LOG(Debug, "Error: Failed to parse progress response for firmware update");
        return End({"0", "Error", false, true,
                    "Firmware update failed: Unable to parse progress response for firmware update", QString()});
    }
    CU_LOG(Debug, "receiving callback on fwupgrade " + report.toStdString());
    const QJsonObject object = document.object();
    const QString progress =
        object.contains("progress") ? QString::number(object.value("progress").toInt()) : QString();
    const QString message = object.contains("message") ? object.value("message").toString() : QString();
    Device* device = Find(object.value("device_id").toString());
    if (object.contains("error")) {
        const QString error = object.value("error").toString();
        CU_LOG(Debug, "Error: Firmware update failed: " + error.toStdString());
        if (!device)
            return End({"0", message, false, true, error, QString()});
        if (!device->ended)
            *device = {device->id, true, true, message, error};
        return EndIfAllEnded();
    }
    if (object.value("message") == QJsonValue(QStringLiteral("Success"))) {
        CU_LOG(Debug, "Publishing update complete " + progress.toStdString());
        if (!device)
            return End({progress, "Success", true, false, QString(), QString()});
        if (!device->ended)
            *device = {device->id, true, false, "Success", QString()};
        return EndIfAllEnded();
    }
    CU_LOG(Debug, "Publishing update progress " + progress.toStdString());
    return {{progress, message, false, false, QString(), QString()}};
}

std::vector<FirmwareApplication::Push> FirmwareApplication::EndIfAllEnded()
{
    if (!std::all_of(devices.begin(), devices.end(), [](const Device& device) { return device.ended; }))
        return {};
    ended = true;
    std::vector<Push> pushes;
    for (const Device& device : devices)
        if (device.failed)
            pushes.push_back({"0", device.status, false, true, device.error, device.id});
    if (pushes.empty())
        pushes.push_back({"100", "Success", true, false, QString(), QString()});
    return pushes;
}
