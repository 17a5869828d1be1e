#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Capabilities;
class ControlApiServer;
class IModelInterface;

// Writes the simulated devices a venue links to as the project file's "audioSettings" and
// re-creates them on load; watches their saved parameters and raises its dirty flag on a change
// that comes after a device settled. A member of the save supervisor, made on the main thread.
// Threads: the serialising operations and the slots run on the message-processing thread; value
// callbacks from other threads post themselves there, so the flag has one thread.
class VeyraSaveCoordinator : public QObject {
    Q_OBJECT
public:
    // Milliseconds since the epoch; the clock the change callback reads (a test sets its own).
    using Clock = std::function<std::int64_t()>;
    // A change this long after a subscription's first report or sooner is a device settling.
    static constexpr std::int64_t SettleMilliseconds = 1000;

    // `server`: whose model slot holds the devices and whose processing thread takes the value
    // callbacks. `capabilities`: the device tables the save parameters are read from. Both outlive
    // the coordinator.
    VeyraSaveCoordinator(ControlApiServer& server, const Capabilities& capabilities);
    // The device tables the devices of a load are made from.
    const Capabilities& GetCapabilities() const { return capabilities; }
    ~VeyraSaveCoordinator() override;

    // {"devices": [...]} for these GUIDs, in list order, a GUID listed twice written twice.
    QJsonObject SerializeDevices(QStringList guids) const;
    QJsonObject SerializeDevice(const QString& guid) const;
    // Re-creates and fills every device of the section's "devices" array, in array order; with
    // `linked`, only the devices whose GUID it holds (those the venue links to).
    void DeserializeDevices(const QJsonObject& audioSettings, const QSet<QString>* linked = nullptr);
    // False when the device could not be made; it is then kept as read (see UnrestoredDevices).
    bool DeserializeDevice(const QJsonObject& device);
    // The devices of the last load that could not be restored (a class this build does not know,
    // a refused creation), by GUID, as the file held them: each is written back as read while the
    // venue has no simulated device of that GUID, so a save loses none of its values.
    const std::map<QString, QJsonObject>& UnrestoredDevices() const { return unrestored; }
    // A new venue or another load: the kept devices go.
    void ClearUnrestoredDevices() { unrestored.clear(); }
    // The simulated device's class, or "none".
    QString GetClassNameForGuid(const QString& guid) const;
    void ResetDirtyFlag();
    bool IsDirty() const { return dirty; }

    void SetClock(Clock clock);

signals:
    void DirtyFlagUpdated(bool isDirty);

public slots:
    // Starts watching the saved parameters of a new simulated device.
    void DeviceCreated(QString guid);
    void DeviceDeleted(QString guid);

private:
    // What a value callback reaches, also after the coordinator has gone (then nothing).
    struct Watch {
        VeyraSaveCoordinator* coordinator = nullptr;
    };

    IModelInterface* Model() const;
    QStringList SaveParameters(const QString& className) const;
    // The class's save parameters as the model names them. Kept per class while its list stays
    // the one the tables hold: every autosave of a venue reads them for each of its devices.
    const std::vector<std::string>& SavePaths(const QString& className, const QStringList& saved) const;
    void OnSavedParameterChanged(std::int64_t& stamp);

    ControlApiServer& server;
    const Capabilities& capabilities;
    bool dirty = false;
    std::map<QString, QString> parameterNameMap;
    std::set<QString> priorityParameters;
    Clock clock;
    std::shared_ptr<Watch> watch;
    std::map<QString, QJsonObject> unrestored;
    struct ClassPaths {
        QStringList saved;
        std::vector<std::string> paths;
    };
    mutable std::map<QString, ClassPaths> savePaths; // by class name; processing thread
    // What the last save wrote of each device, with the model's change stamp it was read at and
    // the save list it was read for: a device whose stamp is the same is not read again (a venue of
    // a thousand devices is saved every two seconds while it changes). Processing thread.
    struct Written {
        std::uint64_t stamp = 0;
        QStringList saved;
        QJsonObject device;
    };
    mutable std::map<QString, Written> written;
};
