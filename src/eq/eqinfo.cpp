/*
 * Publishes the EQ structure of one group as JSON to its observers: the group's level, its
 * group-wide action group path and, per band type, the bands with their action group paths.
 * Everything is rebuilt from the manager and the band allocation service at each publish, so no
 * structure is cached here. Bands are looked up by the group's own id, but action group paths are
 * built on the id from GetScopeId, which can be that of a symmetric set.
 */
#include "eqinfo.h"

#include "eqactiongroupmanager.h"
#include "eqbandallocationservice.h"
#include "eqbandparametertables.h"
#include "eqbandpoolservice.h"
#include "eqcircuitregistry.h"
#include "eqsystemcoordinator.h"
#include "venue/VenueDataModel/vdmutils.h"

#include "logging/HLogger.h"

#include <string>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

EQInfo::EQInfo(const QString& groupId, GroupLevel level, EQActionGroupManager& manager, QObject* parent)
    : SubjectInfo(parent),
      groupId(groupId),
      level(level),
      manager(manager)
{
    TAVRIN_LOG(Debug, "EQInfo::EQInfo",
               "EQInfo: Initialized for group" + Utf8(groupId) + "at level" + Utf8(GroupLevelToString(level)));
}

EQInfo::~EQInfo() = default;

void EQInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    // The client is registered before publishing so that it is among the observers when the
    // structure goes out. It gets the full structure at once instead of waiting for the next
    // change.
    SubjectInfo::RegisterObserver(connectionId, std::move(client));
    TAVRIN_LOG(Debug, "EQInfo::RegisterObserver", "EQInfo::RegisterObserver: New subscriber" + connectionId);
    ProcessPublish();
}

void EQInfo::ProcessPublish()
{
    static const char* const caller = "EQInfo::ProcessPublish";
    TAVRIN_LOG(Debug, caller, "EQInfo::ProcessPublish: Building EQ structure JSON for group" + Utf8(groupId));
    const QJsonObject data{{"command", "publish"},
                           {"publishType", "STRUCTURE_CHANGE"},
                           {"groupID", groupId},
                           {"structure", BuildGroupStructureJSON()}};
    Publish(QJsonObject{{"topic", "EQ_STRUCTURE"}, {"data", data}});
    TAVRIN_LOG(Debug, caller,
               "EQInfo::ProcessPublish: Emitted to" + std::to_string(ObserverCount()) + "subscribers for group" +
                   Utf8(groupId));
}

QJsonObject EQInfo::BuildGroupStructureJSON() const
{
    static const char* const caller = "EQInfo::BuildGroupStructureJSON";
    TAVRIN_LOG(Debug, caller, "EQInfo::BuildGroupStructureJSON: Building structure for group" + Utf8(groupId));
    QJsonObject bandTypes;
    for (const QString& bandType : EQCircuitRegistry::GetBandTypes()) {
        const QJsonArray bands = BuildBandArrayJSON(bandType);
        // A type without bands has no key under "bandTypes", so readers must take a missing key as
        // an empty list.
        if (!bands.isEmpty())
            bandTypes.insert(bandType, bands);
    }
    const QJsonObject structure{{"groupID", groupId},
                                {"level", GroupLevelToString(level)},
                                {"groupLevelAGs", BuildGroupLevelAGPathsJSON()},
                                {"bandTypes", bandTypes}};
    TAVRIN_LOG(Debug, caller, "EQInfo::BuildGroupStructureJSON: Built structure for group" + Utf8(groupId));
    return structure;
}

QJsonObject EQInfo::BuildGroupLevelAGPathsJSON() const
{
    const QString scope = GetScopeId();
    const QString path = manager.GetGroupEnableAGPath(scope);
    if (path.isEmpty()) {
        TAVRIN_LOG(Warning, "EQInfo::BuildGroupLevelAGPathsJSON",
                   "EQInfo::BuildGroupLevelAGPathsJSON: No GroupEnable AG path found for scopeID" + Utf8(scope));
        // The "groupLevelAGs" key is still sent in this case, holding an empty object.
        return QJsonObject();
    }
    return QJsonObject{{"groupEnable", path}};
}

QJsonArray EQInfo::BuildBandArrayJSON(const QString& bandType) const
{
    static const char* const caller = "EQInfo::BuildBandArrayJSON";
    EQBandAllocationService& bands = manager.GetBandAllocation();
    const std::vector<VirtualBand> all = bands.GetAllBands(groupId, bandType);
    TAVRIN_LOG(Debug, caller,
               "EQDEBUG: EQInfo::BuildBandArrayJSON() - groupID=" + Utf8(groupId) + "bandType=" + Utf8(bandType) +
                   "VBs=" + std::to_string(all.size()));
    QJsonArray array;
    for (const VirtualBand& band : all) {
        QJsonObject object{{"vbNumber", band.vbNumber}, {"isReadOnly", band.isReadOnly}};
        // Both conditions matter: the parent id is optional and is dereferenced just below. A
        // read-only band without one is listed with no "parentGroupName".
        if (band.isReadOnly && band.parentGroupId)
            object.insert("parentGroupName",
                          bands.GetGroupName(*band.parentGroupId, bands.GetGroupLevel(*band.parentGroupId)));
        // Read-only bands get paths too, built from this group's scope and the band's own number
        // rather than from the parent.
        object.insert("agPaths", BuildAGPathsJSON(bandType, band.vbNumber));
        array.append(object);
    }
    TAVRIN_LOG(Debug, caller,
               "EQDEBUG: EQInfo::BuildBandArrayJSON() - groupID=" + Utf8(groupId) + "bandType=" + Utf8(bandType) +
                   "bandsArray.size=" + std::to_string(array.size()));
    return array;
}

// Joins two tables on the parameter name, keeping the rows of this band type. A parameter with key
// K and rows of kinds A and B yields the entries K_A and K_B; one without a matching row adds
// nothing.
QJsonObject EQInfo::BuildAGPathsJSON(const QString& bandType, int32_t vbNumber) const
{
    const QString scope = GetScopeId();
    QJsonObject paths;
    for (const BandParameterKey& parameter : BandParameterKeysFor(bandType)) {
        const QString name = QString::fromLatin1(parameter.parameterName);
        for (const BandActionGroupDefinition& row : BandActionGroupDefinitions) {
            if (bandType != QLatin1String(row.bandType) || name != QLatin1String(row.parameterName))
                continue;
            const QString kind = QString::fromLatin1(row.valueKind);
            paths.insert(QString::fromLatin1(parameter.key) + "_" + kind,
                         EQBandPoolService::MakeBandAGPath(scope, bandType, vbNumber, name, kind));
        }
    }
    return paths;
}

// Picks the id that action group paths are built on. For a position P in symmetric set S it is S,
// and for a section of P it is the same section of S. Other levels, positions in no set and
// section ids that fail to parse keep the group's own id. Both path builders must use this same
// scope, or the paths sent for one group would disagree.
QString EQInfo::GetScopeId() const
{
    if (level == GroupLevel::Position) {
        const QString set = SmallestSymmetricSet(manager.Services().groups, groupId);
        return set.isEmpty() ? groupId : set;
    }
    if (level == GroupLevel::Section) {
        QString positionId;
        // Only a starting value: it is used solely after a successful parse, which supplies the
        // section found in the id.
        SectionType section = SectionType::MAINS;
        if (VDMUtils::ParsePositionSectionId(groupId, positionId, section)) {
            const QString set = SmallestSymmetricSet(manager.Services().groups, positionId);
            if (!set.isEmpty())
                return VDMUtils::GetSubsectionId(set, section);
        }
    }
    return groupId;
}
