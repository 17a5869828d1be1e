#pragma once

#include "VenueLogic/AbstractLayer/abstractlayerservices.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class IModelInterface;

// The files that build a speaker type's device-model device: its design file, its object
// (definition) files, its meter and sensor parameter lists. Empty for a type no record names.
struct SpeakerModelFiles {
    std::string designFile;
    std::vector<std::string> objectFiles;
    std::vector<std::string> meterList;
    std::vector<std::string> sensorList;
};

// The device capability tables by device name (a speaker type), as the executor reads them.
// Read-only after start-up.
class ISpeakerModelFiles {
public:
    virtual ~ISpeakerModelFiles() = default;
    virtual SpeakerModelFiles GetByDeviceName(const QString& speakerType) const = 0;
};

// Creates, names and deletes the simulated device behind each venue speaker (same GUID), built
// from its speaker type's files; the device's "/configuration/device/name" is the speaker's qnid.
// Failures are logged; a batch also tells its caller. The program's one (GetInstance) is built and
// installed by the start-up wiring and lives until exit. Threads:
// no lock of its own; called on the message-processing thread (the model interface locks itself).
class DeviceModelExecutor : public IDeviceModelExecutor {
public:
    static DeviceModelExecutor& GetInstance();
    // Makes `executor` the one GetInstance answers with; it lives until exit.
    static void Install(DeviceModelExecutor& executor);

    // `modelSlot`: where the devices are made and named (the control API server's model slot).
    explicit DeviceModelExecutor(std::unique_ptr<IModelInterface>& modelSlot);
    ~DeviceModelExecutor() override = default;
    DeviceModelExecutor(const DeviceModelExecutor&) = delete;
    DeviceModelExecutor& operator=(const DeviceModelExecutor&) = delete;

    // The tables the speaker types are looked up in; not owned. Without them every type gives the
    // empty record.
    void SetSpeakerModelFiles(const ISpeakerModelFiles* tables) { speakerModelFiles = tables; }

    // IDeviceModelExecutor
    void CreateVeyraDevice(const QString& guid, const QString& speakerType, const QString& qnid) override;
    void DeleteVeyraDevice(const QString& guid) override;
    // One batch of one type, all or nothing: false when the two lists differ in length or any
    // device of the batch could not be made, and the devices it did make are deleted again. A name
    // that could not be written is logged; its device stays.
    bool CreateVeyraDevices(const QStringList& guids, const QStringList& qnids, const QString& speakerType);
    // Whether devices of the type can be made at all: a record names its design file, and that
    // file and every object file exist. Asked before a structure edit makes anything.
    bool HasDeviceFiles(const QString& speakerType) const;

private:
    SpeakerModelFiles RecordOf(const QString& speakerType) const;
    // Writes the qnid as the device's name ("variant"); false when the model refused or threw.
    bool SetQnid(const std::string& guid, const QString& qnid);

    const ISpeakerModelFiles* speakerModelFiles = nullptr;
    std::unique_ptr<IModelInterface>& modelSlot;
};
