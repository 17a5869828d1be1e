/*
 * Reads the saved parameters of simulated devices from the model into JSON and makes the devices
 * again from it. A save goes device by device and reuses the JSON of the save before while the
 * model's change stamp and the class's save list are the same. A load creates each device first,
 * then sets the priority values, then the rest as one list; a device that cannot be made stays in
 * `unrestored` for later saves. Subscriptions placed when a device is created drive the dirty
 * flag, and reach the coordinator through a weakly held `Watch`.
 */
#include "SaveLoadCoordinator/veyrasavecoordinator.h"

#include "venue/capabilities.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/HLogger.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The same format is used to read, set and subscribe, so the text a save puts in the file is what
// a load hands back to the model.
const std::string VariantFormat = "variant";

std::vector<std::string> ToStd(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

std::int64_t SystemMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

VeyraSaveCoordinator::VeyraSaveCoordinator(ControlApiServer& server, const Capabilities& capabilities)
    : server(server),
      capabilities(capabilities),
      parameterNameMap{
          {"/Audio/User/Delay/Ambient TempC", "/Audio/User/Delay/Actual Ambient TempC"},
          {"/Audio/User/Delay/Ambient TempF", "/Audio/User/Delay/Actual Ambient TempF"},
          {"/Audio/User/Delay/ms", "/Audio/User/Delay/Group 4/Actual ms"},
          {"/Audio/User/Gain/Level", "/Audio/User/Gain/Group 4/Actual Level"},
      },
      priorityParameters{"/Audio/User/Delay/Actual Ambient TempC"},
      clock(SystemMilliseconds),
      watch(std::make_shared<Watch>())
{
    // The name map has the name a file may carry on the left and the one set in its place on the
    // right. Priority names are looked up after that renaming, so they must be given in their
    // right-hand form.
    watch->coordinator = this;
}

VeyraSaveCoordinator::~VeyraSaveCoordinator()
{
    watch->coordinator = nullptr; // subscriptions outlive us; their callbacks find nobody
}

void VeyraSaveCoordinator::SetClock(Clock newClock)
{
    // An empty function brings the system clock back, so `clock` can be called at any time without
    // a test.
    clock = newClock ? std::move(newClock) : Clock(SystemMilliseconds);
}

IModelInterface* VeyraSaveCoordinator::Model() const
{
    // Asked of the server at each use instead of being stored. The result can be null, and the
    // pointer carries no ownership.
    return server.GetModelInterface().get();
}

QStringList VeyraSaveCoordinator::SaveParameters(const QString& className) const
{
    return capabilities.GetByClassName(className).saveParameters;
}

const std::vector<std::string>& VeyraSaveCoordinator::SavePaths(const QString& className,
                                                                const QStringList& saved) const
{
    // A class seen for the first time gets an empty entry, which the comparison below then fills.
    // The returned reference survives entries added for other classes, since a std::map does not
    // move its elements, but its content changes when the same class comes with another list.
    ClassPaths& kept = savePaths[className];
    if (kept.saved != saved) {
        kept.saved = saved;
        kept.paths.clear();
        kept.paths.reserve(static_cast<std::size_t>(saved.size()));
        for (const QString& path : saved)
            kept.paths.push_back(path.toStdString());
    }
    return kept.paths;
}

QString VeyraSaveCoordinator::GetClassNameForGuid(const QString& guid) const
{
    IModelInterface* model = Model();
    // No model, no record and an exception all end the same way: a warning and the class "none",
    // so callers need no error path of their own.
    try {
        Veyra::CSimDeviceInfo info;
        if (model && model->GetSimulatedDeviceInfo(guid.toStdString(), info))
            return QString::fromStdString(info.className);
    } catch (const std::exception&) {
        // reported below like a missing record
    }
    TAVRIN_LOG(Warning, "VeyraSaveCoordinator::GetClassNameForGuid",
               "VeyraSaveCoordinator: Could not find device info for guid " + guid.toStdString());
    return QStringLiteral("none");
}

QJsonObject VeyraSaveCoordinator::SerializeDevices(QStringList guids) const
{
    QJsonArray devices;
    // A GUID listed twice is normally read once: the second call finds the entry the first left in
    // `written`, as long as the model gives a stamp and it has not moved.
    for (const QString& guid : guids)
        devices.append(SerializeDevice(guid));
    // Only the devices of this save are kept for the next.
    const QSet<QString> listed(guids.begin(), guids.end());
    // A device left out of one save loses its entry, so it is read in full when a later save lists
    // it again.
    for (auto entry = written.begin(); entry != written.end();)
        entry = listed.contains(entry->first) ? std::next(entry) : written.erase(entry);
    return QJsonObject{{QStringLiteral("devices"), devices}};
}

QJsonObject VeyraSaveCoordinator::SerializeDevice(const QString& guid) const
{
    // A device the load could not make is written back as it was read, values and all.
    const auto kept = unrestored.find(guid);
    // No model counts as no device. The return comes before the stamp handling, so a kept device
    // is not entered in `written`.
    if (kept != unrestored.end()) {
        IModelInterface* model = Model();
        Veyra::CSimDeviceInfo info;
        if (!model || !model->GetSimulatedDeviceInfo(guid.toStdString(), info))
            return kept->second;
    }
    // Asked before the values are read: a change while they are read makes the next save read again.
    std::uint64_t stamp = 0;
    // Kept apart from the number so that a stamp of 0 is not taken for a missing one. A device
    // without a stamp is read at every save.
    bool stamped = false;
    if (IModelInterface* model = Model())
        if (const std::optional<std::uint64_t> given = model->GetChangeStamp(guid.toStdString())) {
            stamp = *given;
            stamped = true;
        }
    const auto before = written.find(guid);
    // The stamp covers the values, the list comparison covers a changed save list. With stamp 7
    // stored, an answer of 7 and the same list returns the stored JSON; an answer of 8 reads the
    // device again. The class name comes from the stored JSON, which spares the device query, so a
    // change of class is noticed only through the stamp.
    if (stamped && before != written.end() && before->second.stamp == stamp &&
        before->second.saved == SaveParameters(before->second.device.value(QStringLiteral("class_name")).toString()))
        return before->second.device;
    const QString className = GetClassNameForGuid(guid);
    const QStringList saved = SaveParameters(className);
    QJsonArray parameters;
    if (IModelInterface* model = Model()) {
        // The whole device in one read: a thousand devices were a million locked calls, each
        // waiting its turn behind the model timer and the driver.
        const std::vector<std::string>& paths = SavePaths(className, saved);
        std::vector<std::optional<std::string>> values;
        // `paths` has the order of `saved`, so the answer at index i belongs to `saved[i]`;
        // reordering either list alone would put values under wrong names.
        model->GetValuesUnlessDefault(guid.toStdString(), paths, VariantFormat, values);
        for (qsizetype i = 0; i < saved.size() && static_cast<std::size_t>(i) < values.size(); ++i) {
            const std::optional<std::string>& value = values[static_cast<std::size_t>(i)];
            // A value the model did not give is left out of the file, and a load then does not set
            // that parameter.
            if (value)
                parameters.append(QJsonObject{{QStringLiteral("name"), saved[i]},
                                              {QStringLiteral("val"), QString::fromStdString(*value)}});
        }
    }
    QJsonObject device{{QStringLiteral("class_name"), className},
                       {QStringLiteral("guid"), guid},
                       {QStringLiteral("parameters"), parameters}};
    // The stamp stored is the one taken before the reading. Without a stamp the old entry must go,
    // or a later save could match it against values read long before.
    if (stamped)
        written[guid] = Written{stamp, saved, device};
    else
        written.erase(guid);
    return device;
}

void VeyraSaveCoordinator::DeserializeDevices(const QJsonObject& audioSettings, const QSet<QString>* linked)
{
    // Cleared before the section is checked, so a file without a "devices" array also drops what
    // an earlier load kept.
    unrestored.clear();
    const QJsonValue devices = audioSettings.value(QStringLiteral("devices"));
    if (!devices.isArray())
        return;
    const QJsonArray list = devices.toArray();
    qsizetype unlinked = 0;
    for (const QJsonValue& device : list) {
        const QJsonObject object = device.toObject();
        // A null `linked` lets every device through. A device without a "guid" is looked up as the
        // empty text.
        if (linked && !linked->contains(object.value(QStringLiteral("guid")).toString())) {
            ++unlinked;
            continue;
        }
        DeserializeDevice(object);
    }
    if (unlinked > 0)
        TAVRIN_LOG(Warning, "VeyraSaveCoordinator::DeserializeDevices",
                   std::to_string(unlinked) + " devices of the file are linked from no speaker: not made");
}

bool VeyraSaveCoordinator::DeserializeDevice(const QJsonObject& device)
{
    const QString guid = device.value(QStringLiteral("guid")).toString();
    const QString className = device.value(QStringLiteral("class_name")).toString();
    const QJsonArray parameters = device.value(QStringLiteral("parameters")).toArray();
    // Divides the failures. A throw before the device exists keeps its JSON for the next save and
    // returns false; a throw while values are being set is logged, but the device exists, so it is
    // not kept and the result is true.
    bool made = false;
    try {
        const DeviceCapabilities entry = capabilities.GetByClassName(className);
        const std::string id = guid.toStdString();
        if (!handler_utils::AddSimulatedDevice(Model(), std::string(), id, entry.designFile.toStdString(),
                                               ToStd(entry.objectFiles), ToStd(entry.meterList),
                                               ToStd(entry.sensorList))) {
            TAVRIN_LOG(Warning, "VeyraSaveCoordinator::DeserializeDevice", "We have a failed guid! " + id);
            // The first entry of a GUID is the one a save writes back.
            unrestored.emplace(guid, device);
            return false;
        }
        made = true;
        // Old names give way to their replacements; a later entry for one path wins.
        std::map<QString, QString> values;
        for (const QJsonValue& parameter : parameters) {
            const QJsonObject object = parameter.toObject();
            QString path = object.value(QStringLiteral("name")).toString();
            const auto renamed = parameterNameMap.find(path);
            if (renamed != parameterNameMap.end())
                path = renamed->second;
            // Assigned, not inserted, so the last entry wins. If a file holds
            // "/Audio/User/Delay/ms" with 5 and after it "/Audio/User/Delay/Group 4/Actual ms"
            // with 7, both land on the second path, which is set once, to 7.
            values[path] = object.value(QStringLiteral("val")).toString();
        }
        IModelInterface* model = Model();
        if (!model)
            return true;
        for (const QString& first : priorityParameters) {
            const auto found = values.find(first);
            if (found == values.end())
                continue;
            model->SetParameter(id, first.toStdString(), found->second.toStdString(), VariantFormat);
            // Removed so that the list below does not set it a second time. The Fahrenheit
            // counterpart, if the file has one, is not a priority name and follows with that list.
            values.erase(found);
        }
        // QString orders by UTF-16 units, which for paths off the BMP differs from bytes: sort
        // the byte forms.
        std::map<std::string, std::string> byBytes;
        for (const auto& [path, value] : values)
            byBytes[path.toStdString()] = value.toStdString();
        // One list, in that order: the device's rules derive what depends on all of them once,
        // after the last, where writes one by one derived it again after each.
        Veyra::ParameterRequests requests;
        requests.reserve(byBytes.size());
        for (auto& [path, value] : byBytes)
            requests.push_back({VariantFormat, std::move(value), path});
        if (!requests.empty())
            model->SetParametersByPath({{id, std::move(requests)}}, nullptr);
    } catch (const std::exception&) {
        TAVRIN_LOG(Critical, "VeyraSaveCoordinator::DeserializeDevice", "Unexpected exception");
        if (!made) {
            unrestored.emplace(guid, device);
            return false;
        }
    }
    return true;
}

void VeyraSaveCoordinator::ResetDirtyFlag()
{
    // The signal is sent only on a real change. Subscriptions keep their stamps over a reset, so
    // the next change of a settled parameter raises the flag again at once.
    if (!dirty)
        return;
    dirty = false;
    emit DirtyFlagUpdated(false);
}

void VeyraSaveCoordinator::DeviceCreated(QString guid)
{
    IModelInterface* model = Model();
    if (!model)
        return;
    const QStringList paths = SaveParameters(GetClassNameForGuid(guid));
    const std::string device = guid.toStdString();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // One stamp for each parameter, shared by all reports of its subscription; 0 means that
        // none has come yet.
        auto stamp = std::make_shared<std::int64_t>(0);
        const std::weak_ptr<Watch> weak = watch;
        // The reported texts are ignored: that a report came is enough. The server is captured by
        // plain pointer because it outlives the coordinator, while the coordinator itself is
        // reached only through `weak`.
        ValueCallback callback = [owner = &server, weak, stamp](std::string, std::string) {
            auto deliver = [weak, stamp] {
                // Resolved when the delivery runs, not when it is posted, so a coordinator
                // destroyed while the call waited in the queue is simply not found.
                if (const auto alive = weak.lock(); alive && alive->coordinator)
                    alive->coordinator->OnSavedParameterChanged(*stamp);
            };
            // Both the stamp and the dirty flag are changed without a lock, which holds only
            // because every delivery runs on the processing thread.
            if (owner->IsServiceThread())
                deliver();
            else
                owner->PostToProcessingThread(deliver);
        };
        // The index makes the subscription's name distinct within the device: a device X gets
        // "Xdirty0", "Xdirty1" and so on, in the order of its save list.
        model->SubscribeParameter(device, device + "dirty" + std::to_string(i), std::move(callback),
                                  paths.at(i).toStdString(), VariantFormat);
    }
}

void VeyraSaveCoordinator::DeviceDeleted(QString guid)
{
    (void)guid;
}

void VeyraSaveCoordinator::OnSavedParameterChanged(std::int64_t& stamp)
{
    const std::int64_t now = clock();
    // The first report only starts the settling time, and later ones do not move it. With a first
    // report at 5000, one at 6000 is exactly 1000 later and is ignored, while one at 6001 raises
    // the flag. One at 4000 gives -1000, a huge number when unsigned, and raises it too.
    if (stamp == 0) {
        stamp = now;
        return;
    }
    // Compared unsigned: a clock that went back before the stamp counts as late.
    if (static_cast<std::uint64_t>(now - stamp) > static_cast<std::uint64_t>(SettleMilliseconds) && !dirty) {
        dirty = true;
        emit DirtyFlagUpdated(true);
    }
}
