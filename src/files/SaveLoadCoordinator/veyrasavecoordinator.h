#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class Capabilities;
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

    // The capability store to read save parameters from; the process-wide one by default.
    explicit VeyraSaveCoordinator(const Capabilities* capabilities = nullptr);
    ~VeyraSaveCoordinator() override;

    // {"devices": [...]} for these GUIDs, in list order, a GUID listed twice written twice.
    QJsonObject SerializeDevices(QStringList guids) const;
    QJsonObject SerializeDevice(const QString& guid) const;
    // Re-creates and fills every device of the section's "devices" array, in array order.
    void DeserializeDevices(const QJsonObject& audioSettings);
    void DeserializeDevice(const QJsonObject& device);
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
    void OnSavedParameterChanged(std::int64_t& stamp);

    const Capabilities& capabilities;
    bool dirty = false;
    std::map<QString, QString> parameterNameMap;
    std::set<QString> priorityParameters;
    Clock clock;
    std::shared_ptr<Watch> watch;
};
