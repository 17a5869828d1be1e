/*
 * Turns a JSON capability library into device records, kept in one hash by class name and one by
 * device name, and hands them to other services. LoadCapabilities keeps the root object and passes
 * its "amps" member to ParseAmps, which fills both hashes; the getters then return records by
 * value. The Install functions only lend the store to its consumers, so it must be loaded before
 * them and outlive them. Nothing here takes a lock, so a load must not overlap with readers.
 */
#include "capabilities.h"

#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "controlapi/caslogging.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

// Q_INIT_RESOURCE declares a function that must resolve at global scope, so this wrapper stays
// outside every namespace.
inline void InitCapabilityLibraryResource()
{
    Q_INIT_RESOURCE(capabilitylibrary);
}

namespace {

constexpr const char* LoadCaller = "Capabilities::LoadCapabilities";

// A number, an object or an absent key gives an empty text, so a wrongly typed value does not stop
// the record from being built.
QString Text(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Keeps one element for each item of the array: ["/A", 7] becomes "/A" and "". A value that is not
// an array gives an empty list.
QStringList Texts(const QJsonValue& value)
{
    QStringList texts;
    const QJsonArray array = value.toArray();
    texts.reserve(array.size());
    for (const QJsonValue& element : array)
        texts.append(Text(element));
    return texts;
}

QStringList UnderBase(const QStringList& relative, const QString& baseFolder)
{
    QStringList paths;
    paths.reserve(relative.size());
    for (const QString& path : relative)
        paths.append(baseFolder + "/" + path);
    return paths;
}

} // namespace

Capabilities::Capabilities()
{
    // The library is linked into a static library: its resource registers itself only when asked.
    InitCapabilityLibraryResource();
}

Capabilities& Capabilities::GetInstance()
{
    static Capabilities instance;
    return instance;
}

void Capabilities::LoadCapabilities(const QString& filePath, const QString& baseFolder)
{
    QByteArray text;
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly)) {
        // The size is checked before reading, so an oversized file is never brought into memory. A
        // file of exactly MaxFileBytes (16777216) is still read. When it is refused, the text
        // stays empty and takes the same path as a file that cannot be opened.
        if (file.size() > MaxFileBytes)
            CAS_LOG(Warning, LoadCaller,
                    "Error Capabalities file larger than " + std::to_string(MaxFileBytes) +
                        " bytes, not read: " + filePath.toStdString());
        else
            text = file.readAll();
        file.close();
    } else {
        CAS_LOG(Warning, LoadCaller, "Error Capabalities unable to LOAD from provided path " + filePath.toStdString());
    }

    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    // The document is replaced on every load, also a failed one, while the records of earlier
    // loads stay in the hashes. A root that is an array counts as no document.
    document = parsed.isObject() ? parsed.object() : QJsonObject();

    if (document.contains(CapabilityKeys::Amps))
        ParseAmps(document.value(CapabilityKeys::Amps).toObject(), baseFolder);
    else
        CAS_LOG(Warning, LoadCaller,
                std::string("Error Capabalities unable to find ") + CapabilityKeys::Amps + " from provided path " +
                    filePath.toStdString());
    CAS_LOG(Information, LoadCaller, "Capabalities loaded.");
}

void Capabilities::ParseAmps(const QJsonObject& amps, const QString& baseFolder)
{
    // QJsonObject iterates its keys in ascending order: of two entries with one device name, the
    // later key is the one left under that name.
    for (auto it = amps.begin(); it != amps.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        // Only the presence of these five keys is required, not their type. "deviceName" is not
        // among them: an entry without it is stored under the empty name.
        if (!entry.contains(CapabilityKeys::DesignFile) || !entry.contains(CapabilityKeys::ObjectFiles) ||
            !entry.contains(CapabilityKeys::MeterList) || !entry.contains(CapabilityKeys::SensorList) ||
            !entry.contains(CapabilityKeys::SaveParameters))
            continue;

        DeviceCapabilities record;
        record.className = it.key();
        record.designFile = baseFolder + "/" + Text(entry.value(CapabilityKeys::DesignFile));
        record.deviceName = Text(entry.value(CapabilityKeys::DeviceName));
        record.objectFiles = UnderBase(Texts(entry.value(CapabilityKeys::ObjectFiles)), baseFolder);
        record.meterList = Texts(entry.value(CapabilityKeys::MeterList));
        record.sensorList = Texts(entry.value(CapabilityKeys::SensorList));
        for (const QString& path : Texts(entry.value(CapabilityKeys::SaveParameters))) {
            const QStringList expanded = ExpandSaveParameter(path);
            // An expansion is taken whole or not at all. With 99500 paths held, 500 more still
            // fit; 501 more end the loop, and the record is stored with the paths it has.
            if (record.saveParameters.size() + expanded.size() > MaxSaveParameters) {
                CAS_LOG(Warning, LoadCaller,
                        "Error Capabalities too many save parameters for " + record.className.toStdString() +
                            ", the rest is left out");
                break;
            }
            record.saveParameters.append(expanded);
        }

        byClassName.insert(record.className, record);
        byDeviceName.insert(record.deviceName, record);
    }
}

QStringList Capabilities::ExpandSaveParameter(const QString& path)
{
    // The first "#" followed by decimal digits.
    qsizetype at = -1;
    qsizetype digitsEnd = -1;
    // A "#" with no digit after it is passed over. In "#a/#2" the first leaves end at i + 1, so
    // the scan goes on and stops with at = 3 and digitsEnd = 5.
    for (qsizetype i = path.indexOf(u'#'); i >= 0; i = path.indexOf(u'#', i + 1)) {
        qsizetype end = i + 1;
        // Compares with ASCII digits only, because the count below is computed by subtracting '0'
        // from each code unit.
        while (end < path.size() && path[end] >= u'0' && path[end] <= u'9')
            ++end;
        if (end > i + 1) {
            at = i;
            digitsEnd = end;
            break;
        }
    }
    if (at < 0)
        return {path};

    // The match includes the "#" and the digits as written, so "#02/x" becomes "1/x" and "2/x"
    // with no zero left behind.
    const QString match = path.mid(at, digitsEnd - at);
    // Leading zeros and long digit runs read as the number they spell; beyond the limit, refused.
    qint64 count = 0;
    for (qsizetype i = at + 1; i < digitsEnd; ++i) {
        // Stopping as soon as the limit is passed keeps count at 10009 or less, so no run of
        // digits can overflow it.
        count = count * 10 + (path[i].unicode() - u'0');
        if (count > MaxExpansion)
            break;
    }
    if (count > MaxExpansion) {
        CAS_LOG(Warning, "Capabilities::ExpandSaveParameter",
                "Error Capabalities save parameter repeats more than " + std::to_string(MaxExpansion) +
                    " times, left out: " + path.toStdString());
        return {};
    }
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(count));
    // A count of 0 never enters the loop and gives an empty list, which drops the parameter; a
    // path without a count was returned unchanged above.
    for (qint64 i = 1; i <= count; ++i) {
        // QString::replace edits the string it is called on, so each number needs a fresh copy.
        QString copy = path;
        paths.append(copy.replace(match, QString::number(i)));
    }
    return paths;
}

DeviceCapabilities Capabilities::GetByClassName(const QString& className) const
{
    return byClassName.value(className);
}

DeviceCapabilities Capabilities::GetByDeviceName(const QString& deviceName) const
{
    return byDeviceName.value(deviceName);
}

QString Capabilities::GetDeviceClassName(const QString& speakerType)
{
    return byDeviceName.value(speakerType).className;
}

bool InstallCapabilityLibrary(Capabilities& store, CapabilityLibraryService& library, VenueAbstractLayer& layer)
{
    const bool loaded = library.LoadCapabilityLibrary(store.GetDocument());
    // SetServices takes a whole set, so the current one is read first and only two pointers are
    // changed. Both are installed even when the library did not parse whole.
    AbstractLayerServices services = layer.GetServices();
    services.deviceCapabilities = &store;
    services.capabilityLibrary = &library;
    layer.SetServices(services);
    return loaded;
}

SpeakerModelFiles CapabilitySpeakerModelFiles::GetByDeviceName(const QString& speakerType) const
{
    const DeviceCapabilities record = store.GetByDeviceName(speakerType);
    SpeakerModelFiles files;
    // ParseAmps puts at least a "/" into designFile, so an empty one means that the store has no
    // record of this speaker type.
    if (record.designFile.isEmpty())
        return files;
    files.designFile = record.designFile.toStdString();
    for (const QString& file : record.objectFiles)
        files.objectFiles.push_back(file.toStdString());
    for (const QString& path : record.meterList)
        files.meterList.push_back(path.toStdString());
    for (const QString& path : record.sensorList)
        files.sensorList.push_back(path.toStdString());
    return files;
}

void InstallSpeakerModelFiles(Capabilities& store, DeviceModelExecutor& executor)
{
    // Built on the first call and bound to the store of that call until exit, so that store must
    // live as long.
    static CapabilitySpeakerModelFiles adapter(store);
    executor.SetSpeakerModelFiles(&adapter);
}
