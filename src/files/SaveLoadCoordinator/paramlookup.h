#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <set>

class IModelInterface;
class VenueModelExecutor;

// One name table of the project files before 1.2: the old names of one value list and the venue
// or device paths that hold those settings now, with the names dropped without a word. Values go
// over as text, unscaled. Built for one list and thrown away after it.
// Threads: the load's (the message-processing thread); no lock.
class ParamLookup {
public:
    explicit ParamLookup(bool logValues = false) : logValues(logValues) {}

    void Add(const QString& oldName, const QString& path) { lookup[oldName] = path; }
    void Ignore(const QString& oldName) { ignored.insert(oldName); }

    // One venue value, in the format given (4 string, 1 number), through `executor`.
    void SetVenueParameter(VenueModelExecutor& executor, const QString& name, const QString& value, int32_t format);
    // One parameter of one simulated device, in the "variant" format, through `model` (none: dropped).
    void SetXParameter(IModelInterface* model, const QString& name, const QString& deviceId, const QString& value);
    // Every [name, value] pair of the list's "value" array, in order.
    void SetVenueParameters(VenueModelExecutor& executor, const QJsonObject& valueList);
    void SetXParameters(IModelInterface* model, const QJsonObject& valueList, const QString& deviceId);

    // The tables of the old format, each for the list it serves.
    static ParamLookup ConfigurationSettings();
    static ParamLookup Device();
    static ParamLookup EqBands();
    static ParamLookup LowPass();
    static ParamLookup HighPass();
    static ParamLookup SystemGroup(const QString& groupKey);
    static ParamLookup Position(const QString& groupKey, const QString& positionKey);

private:
    bool logValues;
    std::map<QString, QString> lookup;
    std::set<QString> ignored;
};
