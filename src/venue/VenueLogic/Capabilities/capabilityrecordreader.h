#pragma once

#include "VenueLogic/Capabilities/capabilitylibrarytypes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Reads the library's records out of their JSON entries: an action-group rule set, a capability,
// a contribution group, a set of action-group templates and the per-type lists of template names.
// A missing key leaves the field at its default; what the entry holds beyond is ignored. Keeps
// nothing; any thread. The document has passed its bounds before any of these run.
class CapabilityRecordReader {
public:
    // The texts of a list; an item that is not a text reads as empty.
    static QStringList StringItems(const QJsonValue& value);
    static AGDefinition ReadAGDefinition(const QJsonObject& entry);
    // A contribution-group reference without its level or parameter name is kept and logged.
    static CapabilityDefinition ReadCapability(const QString& name, const QJsonObject& entry);
    // "groupPath" wins over "bandPath" as the indexed path.
    static ContributionGroupDefinition ReadContributionGroup(const QJsonObject& entry);
    // Every template of an "actionGroups" object under its name, replacing an earlier one.
    static void ReadActionGroups(const QJsonObject& actionGroups, ActionGroupTemplateMap& target);
    // The lists of a "systemGroupTypes" object joined into the target's, without repeats; an
    // unknown type name is logged with the context and skipped.
    static void ReadSystemGroupTypes(const QJsonObject& systemGroupTypes, GroupConfig& target, const QString& context);
};
