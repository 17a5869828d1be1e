#pragma once

#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/DeviceModel/devicemodelexecutor.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The keys the store reads from an "amps" entry of the capability library, and "className", which
// the object-model topic reads from its requests.
namespace CapabilityKeys {
inline constexpr const char* Amps = "amps";
inline constexpr const char* DeviceName = "deviceName";
inline constexpr const char* DesignFile = "designFile";
inline constexpr const char* ObjectFiles = "objectFiles";
inline constexpr const char* MeterList = "meterList";
inline constexpr const char* SensorList = "sensorList";
inline constexpr const char* SaveParameters = "saveParameters";
inline constexpr const char* ClassName = "className";
} // namespace CapabilityKeys

// What the program knows of one device class: the files that build its object-model device, its
// meter and sensor parameters and the parameters a project saves. Paths of files are absolute
// (base folder + "/" + the library's relative path).
struct DeviceCapabilities {
    QStringList objectFiles;
    QString designFile;
    QStringList meterList;
    QStringList sensorList;
    QStringList saveParameters;
    QString className;
    QString deviceName;
};

// The device capability store: one record per device class of the capability library's "amps",
// by class name and by device name, and the library's root object, which the capability library
// service parses. Filled once at start-up on the thread that builds the back end, before any
// reader; read-only afterwards, so readers on any thread take no lock. One per process
// (GetInstance); tests may make their own.
class CapabilityLibraryService;
class VenueAbstractLayer;

class Capabilities : public IDeviceCapabilities {
public:
    // What a library file may cost before it is read or expanded.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
    // A "#N" save parameter expands to at most this many paths; a larger N is refused (logged).
    static constexpr int MaxExpansion = 1000;
    // Save parameters of one entry after expansion.
    static constexpr int MaxSaveParameters = 100000;

    Capabilities();
    static Capabilities& GetInstance();

    // Reads the library file (a path on disk or a Qt resource) and stores the "amps" entries with
    // their files under `baseFolder`. Failures are logged, never thrown; the document becomes an
    // empty object when the file cannot be read or is not a JSON object.
    void LoadCapabilities(const QString& filePath, const QString& baseFolder);
    // Stores the entries of an "amps" object, replacing records under the same names.
    void ParseAmps(const QJsonObject& amps, const QString& baseFolder);

    // The record held under the name; an empty record when there is none.
    DeviceCapabilities GetByClassName(const QString& className) const;
    DeviceCapabilities GetByDeviceName(const QString& deviceName) const;
    bool HasClassName(const QString& className) const { return byClassName.contains(className); }
    int RecordCount() const { return static_cast<int>(byClassName.size()); }
    // The top-level object of the last loaded file.
    const QJsonObject& GetDocument() const { return document; }

    // A save parameter path with its first "#N" expanded to N paths (1..N in place of every
    // occurrence of that "#N"); the path itself when it has none; nothing for N below 1 or above
    // MaxExpansion.
    static QStringList ExpandSaveParameter(const QString& path);

    // IDeviceCapabilities: the class name of the speaker type (a device name of the library).
    QString GetDeviceClassName(const QString& speakerType) override;

private:
    QHash<QString, DeviceCapabilities> byClassName;
    QHash<QString, DeviceCapabilities> byDeviceName;
    QJsonObject document;
};

// Start-up, after the store has loaded: the capability library service parses the store's document,
// and the venue abstract layer gets both (speaker types to class names, speaker features). True
// when the library parsed whole.
bool InstallCapabilityLibrary(Capabilities& store, CapabilityLibraryService& library, VenueAbstractLayer& layer);

// The store's files of a speaker type as the device model executor reads them. Holds the store by
// reference; read-only, like the store after start-up.
class CapabilitySpeakerModelFiles : public ISpeakerModelFiles {
public:
    explicit CapabilitySpeakerModelFiles(const Capabilities& store) : store(store) {}
    SpeakerModelFiles GetByDeviceName(const QString& speakerType) const override;

private:
    const Capabilities& store;
};

// Start-up, after the store has loaded: the device model executor builds speakers' devices from the
// store's files (through one adapter that lives until exit).
void InstallSpeakerModelFiles(Capabilities& store, DeviceModelExecutor& executor);
