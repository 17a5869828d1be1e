#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class Capabilities;
class IModelInterface;
class VenueModelExecutor;

// Project files of earlier formats: the conversion of a file before 1.2 (flat arrays, linked
// groups, value lists in the old vocabulary of ParamLookup) straight into the live venue model and
// simulated devices, and the migrations of a loaded venue to 1.7 (the devices' gain and delay
// group slots) and to 1.8 (old per-device EQ band lists become allocations in "venue/eq/groups").
// Made by the save supervisor for one load. Threads: the load's; no lock.
class LoadOlderVersions {
public:
    // The root must have passed ProjectFileCheck::CheckOlderVersion; not owned. The devices are
    // written through `model` (none: the devices' values are left out), the venue through
    // `executor`, and the devices' files come from `capabilities`; both outlive the conversion.
    LoadOlderVersions(const QJsonObject& root, IModelInterface* model, VenueModelExecutor& executor,
                      const Capabilities& capabilities);

    // Builds the venue; a device that cannot be created ends it with std::invalid_argument.
    bool Convert();

    // The migrations read the venue through `executor` and read and write the devices through
    // `model`.
    static void MigrateDeviceGroups(IModelInterface* model, VenueModelExecutor& executor);
    static void SetGainAndDelayGroup(IModelInterface* model, const QString& device, int slot, const QString& id,
                                     const QString& name);
    static void SetDeviceGroup(IModelInterface* model, const QString& device, const QString& prefix, int slot,
                               const QString& id, const QString& name);
    static void MigrateEQBands(IModelInterface* model, VenueModelExecutor& executor);
    static void MigrateEQBandsForLevel(IModelInterface* model, VenueModelExecutor& executor, const QString& circuit,
                                       const QString& group, const QString& listPath, int& nextVirtualBand);
    static std::vector<int> ReadEQPhysicalBands(IModelInterface* model, const QString& device, const QString& listPath);

    void InsertVdm(const QString& path, const QString& key);
    void SetVdm(const QString& path, const QString& value);

private:
    void HandleConfigurationSettings();
    void HandleArrays(const QJsonArray& arrays, bool isSubwoofer);
    void HandleLinkedGroups(const QJsonArray& linkedGroups);
    void HandleAudioSettings(const QJsonObject& audioSettings);
    void HandleDevice(const QJsonArray& entry);
    void HandleSystemGroup(const QJsonArray& entry);
    void HandleMuteGroups(const QJsonObject& muteGroups);

    const QJsonObject& root;
    IModelInterface* model;
    VenueModelExecutor& executor;
    const Capabilities& capabilities;
    std::map<QString, QString> groupIdsByName;
    std::map<QString, QStringList> groupIdsByLinkedGroup;
};
