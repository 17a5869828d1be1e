#pragma once
// The device capability tables that the venue services read, made from a capability library
// document for the tests and benchmarks until the device capability store exists.

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <map>
#include <string>

namespace VenueServicesTest {

inline std::string ResourcesDir()
{
    return MALVENT_RESOURCES_DIR;
}

// The capability library under the resources folder; an empty object when it cannot be read.
inline QJsonObject LibraryRootFromResources()
{
    QFile file(QString::fromStdString(ResourcesDir() + "/capability-library.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The "amps" records of the shipped library by device name, with their paths under the resources
// folder, as the device capability store keeps them.
class AmpTables : public ISpeakerModelFiles, public IDeviceCapabilities {
public:
    explicit AmpTables(const QJsonObject& root)
    {
        const QJsonObject amps = root.value("amps").toObject();
        const std::string base = ResourcesDir();
        for (const QString& className : amps.keys()) {
            const QJsonObject entry = amps.value(className).toObject();
            Record record;
            record.className = className;
            record.files.designFile = base + "/" + entry.value("designFile").toString().toStdString();
            for (const QJsonValue& file : entry.value("objectFiles").toArray())
                record.files.objectFiles.push_back(base + "/" + file.toString().toStdString());
            for (const QJsonValue& path : entry.value("meterList").toArray())
                record.files.meterList.push_back(path.toString().toStdString());
            for (const QJsonValue& path : entry.value("sensorList").toArray())
                record.files.sensorList.push_back(path.toString().toStdString());
            records[entry.value("deviceName").toString()] = record;
        }
    }
    SpeakerModelFiles GetByDeviceName(const QString& speakerType) const override
    {
        const auto found = records.find(speakerType);
        return found == records.end() ? SpeakerModelFiles() : found->second.files;
    }
    QString GetDeviceClassName(const QString& speakerType) override
    {
        const auto found = records.find(speakerType);
        return found == records.end() ? QString() : found->second.className;
    }

private:
    struct Record {
        QString className;
        SpeakerModelFiles files;
    };
    std::map<QString, Record> records;
};

} // namespace VenueServicesTest
