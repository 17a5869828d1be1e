#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

// The records of the device capability library, as its service keeps them after the load. Plain
// values; the service owns the only instances and hands out read-only references.

// How an action group folds its members' values into one and spreads a new value to them.
struct AGDefinition {
    QString format;
    QString input;
    QString attribute;
    QString output;
    bool checkUnequal = false;
    QJsonObject ruleOptions; // handed on untouched to whoever creates the action group
};

// One action group a scope creates: its path with placeholders in square brackets.
struct ActionGroupTemplate {
    QString name;
    QString pathTemplate;
    QString parameterCapability;
    QString paramPool;
    std::optional<bool> symmetric; // absent unless the entry says
    QString agDefinition;
};

// The one parameter of a gain or delay contribution group that a capability drives.
struct ContributionGroupReference {
    QString contributionGroup;
    QString contributionGroupLevel;
    QString parameterName;
};

// What a device class can do: device parameter paths, a contribution-group parameter, or a set
// of EQ band parameters.
struct CapabilityDefinition {
    QStringList paths;
    QString format;
    QString input;
    QString attribute;
    QString output;
    bool checkUnequal = false;
    QJsonObject ruleOptions;
    std::optional<ContributionGroupReference> contributionGroupRef;
    std::optional<QStringList> combinedEQParameters;
};

// Where a contribution group or an EQ band pool lives on the device: basePath + "/" + indexedPath
// (its "[INDEX]" replaced by the group or band number) + "/" + the parameter name of a role.
struct ContributionGroupDefinition {
    QString basePath;
    QString indexedPath;
    std::map<QString, QString> parameters; // role key -> device parameter name

    friend bool operator==(const ContributionGroupDefinition&, const ContributionGroupDefinition&) = default;
};

using ActionGroupTemplateMap = std::map<QString, ActionGroupTemplate>;
// System-group type number -> action-group names, in the order they are handed out.
using SystemGroupTypeLists = std::map<int32_t, QStringList>;

struct AmpTrait {
    QString ampType;
    QString description;
    std::map<QString, CapabilityDefinition> capabilities;
    std::map<QString, ContributionGroupDefinition> contributionGroups;
    ActionGroupTemplateMap actionGroups;
    SystemGroupTypeLists systemGroupTypes;
};

struct GroupConfig {
    ActionGroupTemplateMap actionGroups;
    SystemGroupTypeLists systemGroupTypes; // each list without repeats
};

struct SystemGroupDefinition {
    QString name;
    QString className;
    GroupConfig groupConfig;
};

struct SpeakerDefinition {
    QString className;
    QString deviceName;
    QString family;
    QString amplifierType;
    QHash<QString, QJsonObject> features;
    QSet<QString> featureNames; // the keys of `features`, for the venue model's speakers
    QStringList supportedSystemGroups;
    std::optional<QString> ampClassName;
};

struct AmpDefinition {
    QString className;
    QStringList ampTraits; // as written, unknown names included
};

// The traits of one device class merged in the order its amp entry lists them.
struct ComposedTraits {
    std::map<QString, CapabilityDefinition> capabilities;
    std::map<QString, ContributionGroupDefinition> contributionGroups;
    ActionGroupTemplateMap actionGroups;
    SystemGroupTypeLists systemGroupTypes;
    QStringList ampTraits;
};

// The system-group type of a system-group class name ("orvex.malvent.repeatingarray", ...).
std::optional<int32_t> SystemGroupTypeFromClassName(const QString& className);
