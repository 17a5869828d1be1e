#pragma once

#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/Capabilities/capabilitylibrarytypes.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// The device capability library: what each loudspeaker class can do, where its contribution
// groups and EQ band pools live, and which action groups each venue level creates. Parsed once
// at start-up from the root object that the device capability store read; afterwards read-only,
// so any thread may query it without a lock. The process has one (GetInstance); tests may make
// their own. Holds the tables and answers the queries; the document's bounds
// (CapabilityDocumentBounds), the reading of its records (CapabilityRecordReader) and the
// composition of an amp's traits (TraitComposer) are collaborators of their own.
class CapabilityLibraryService : public ICapabilityLibrary {
public:
    // What a library document may cost. A document beyond any of these is refused whole: the
    // load logs where, empties every table and returns false.
    static constexpr int MaxDepth = 16;
    static constexpr int MaxObjectMembers = 4096;
    static constexpr int MaxArrayItems = 1024;
    static constexpr int MaxTextLength = 4096;
    static constexpr int MaxValues = 500000;
    // An amp entry lists at most this many traits; the amps step composes at most this many
    // trait entries over all amps.
    static constexpr int MaxTraitsPerAmp = 16;
    static constexpr int MaxComposedEntries = 1000000;

    CapabilityLibraryService() = default;
    CapabilityLibraryService(const CapabilityLibraryService&) = delete;
    CapabilityLibraryService& operator=(const CapabilityLibraryService&) = delete;

    static CapabilityLibraryService& GetInstance();

    // Parses the library's root object into every table; true only when all nine steps succeed.
    // A failed step never stops the later ones. Opens no file: the device capability store hands
    // over the document it read.
    bool LoadCapabilityLibrary(const QJsonObject& root);

    // The nine steps, in the order the load runs them.
    bool parseAGDefinitions(const QJsonObject& root);
    bool parseAmpTraits(const QJsonObject& root);
    bool parseVenueGroupConfig(const QJsonObject& root);
    bool parseUserGroupConfig(const QJsonObject& root);
    bool parseSystemGroups(const QJsonObject& root);
    bool parseSpeakers(const QJsonObject& root);
    bool parseAmps(const QJsonObject& root);
    bool parsePositionGroupConfig(const QJsonObject& root);
    bool parseSectionGroupConfig(const QJsonObject& root);

    // Queries. A record comes back as a pointer into the tables (null: none), valid until the
    // next load; a list comes back as a copy. None throws.
    const AGDefinition* GetAGDefinition(const QString& name) const;
    const SpeakerDefinition* GetSpeakerDefinition(const QString& className) const;
    const CapabilityDefinition* GetCapability(const QString& className, const QString& capability) const;
    QStringList GetCapabilityPaths(const QString& className, const QString& capability) const;
    // Logs a warning when the class has no composed traits or the traits lack the group.
    const ContributionGroupDefinition* GetContributionGroupDefinitionByDevice(const QString& className,
                                                                              const QString& group) const;
    std::vector<ActionGroupTemplate> GetVenueActionGroups() const { return venueActionGroups; }
    std::vector<ActionGroupTemplate> GetUserGroupActionGroups() const { return userGroupActionGroups; }
    std::vector<ActionGroupTemplate> GetSectionActionGroups() const { return sectionActionGroups; }
    std::vector<ActionGroupTemplate> GetPositionActionGroups(int32_t systemGroupType) const;
    std::vector<ActionGroupTemplate> GetSystemGroupActionGroups(int32_t systemGroupType) const;
    std::vector<ActionGroupTemplate> GetDeviceActionGroups(const QString& className, int32_t systemGroupType) const;
    bool IsValidSgDeviceClassName(int32_t systemGroupType, const QString& className) const;

    // Replaces every "[NAME]" token whose name the table holds by its value; other tokens keep
    // their brackets, and an inserted value is never scanned again.
    static QString ResolvePathTemplate(const QString& pathTemplate, const QHash<QString, QString>& placeholders);

    // What the load left, for the tests and the services that list everything.
    const std::map<QString, AGDefinition>& AGDefinitions() const { return agDefinitionTable; }
    const std::map<QString, AmpTrait>& AmpTraits() const { return ampTraitTable; }
    const std::map<int32_t, SystemGroupDefinition>& SystemGroups() const { return systemGroupTable; }
    const std::map<QString, SpeakerDefinition>& Speakers() const { return speakerTable; }
    const std::map<QString, AmpDefinition>& Amps() const { return ampTable; }
    const std::map<QString, ComposedTraits>& ComposedTraitTable() const { return composedTraitTable; }
    const GroupConfig& PositionConfig() const { return positionConfig; }
    const std::map<int32_t, std::set<QString>>& SupportedDevices() const { return supportedDevices; }

    // ICapabilityLibrary
    const QSet<QString>* GetSpeakerFeatures(const QString& className) override;

    // Helpers of the steps.
    static void parseActionGroups(const QJsonObject& actionGroups, ActionGroupTemplateMap& target);
    static void parseSystemGroupTypes(const QJsonObject& systemGroupTypes, GroupConfig& target, const QString& context);
    ComposedTraits composeTraits(const QStringList& traitNames, const QString& className) const;
    void validateComposedTraits(const ComposedTraits& traits, const QString& className) const;
    void validateCapabilityReferences(const ComposedTraits& traits, const QString& className) const;

private:
    void Clear();
    bool parseScopeGroupConfig(const QJsonObject& root, const char* section, std::vector<ActionGroupTemplate>& target);

    std::map<QString, AGDefinition> agDefinitionTable;
    std::map<QString, AmpTrait> ampTraitTable;
    std::vector<ActionGroupTemplate> venueActionGroups;
    std::vector<ActionGroupTemplate> userGroupActionGroups;
    std::vector<ActionGroupTemplate> sectionActionGroups;
    std::map<int32_t, SystemGroupDefinition> systemGroupTable;
    std::map<QString, SpeakerDefinition> speakerTable;
    std::map<QString, AmpDefinition> ampTable;
    GroupConfig positionConfig;
    std::map<QString, ComposedTraits> composedTraitTable;
    std::map<int32_t, std::set<QString>> supportedDevices; // never emptied by a step
};
