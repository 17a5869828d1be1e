#pragma once

#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "VenueDataModel/VirtualParameters/virtualparameter.h"
#include "VenueDataModel/newstructuredata.h"

#include "vdmutils.h"

#include "controlapi/parameters/iparametersource.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class VenueDataModel;

// The venue addressed like a device: owns the venue's tree of virtual parameters, builds it from
// the venue schema, and serves it as the parameter source of the venue model id (whatever device
// id a caller passes). Beside the contract: typed access on venue paths (values cross as text in
// the string format), the creation and deletion of system groups, positions, speakers and user
// groups, and load, reset and shut-down. Nothing is thrown for bad values or absent paths: the
// venue data model logs and answers empty. One per process (GetInstance), alive until exit.
// Threads: no lock; one thread at a time (the message-processing thread, the main thread at
// start-up and shut-down). Subscribers are called on the calling thread, inside the call.
class VenueModelExecutor final : public IParameterSource {
public:
    // A schema file larger than this is not read.
    static constexpr std::size_t MaxSchemaBytes = 16 * 1024 * 1024;

    static VenueModelExecutor& GetInstance();
    VenueModelExecutor(const VenueModelExecutor&) = delete;
    VenueModelExecutor& operator=(const VenueModelExecutor&) = delete;

    using IParameterSource::GetParameter;
    using IParameterSource::SetParameter;

    // The source contract; the device id is ignored.
    bool SetParameter(std::string deviceId, std::string path, int32_t format, std::string value) override;
    // The empty text for an absent path.
    std::string GetParameter(std::string deviceId, std::string path, int32_t format) override;
    // By format name, down to the node: each name keeps its own callback ("default" and "string"
    // stay apart), and a node's deletion names every format name it was subscribed under. A name
    // outside the format table reads as flag 0.
    bool SubscribeParameter(std::string deviceId, std::string path, std::string formatName,
                            const ValueCallback& callback) override;
    bool SubscribeParameter(std::string deviceId, std::string path, int32_t format,
                            const ValueCallback& callback) override;
    bool UnsubscribeParameter(std::string deviceId, std::string path, std::string formatName) override;
    // Always true.
    bool UnsubscribeParameter(std::string deviceId, std::string path, int32_t format) override;
    bool BumpParameter(std::string deviceId, std::string path, int32_t steps) override;
    bool GetAttributeInfo(std::string deviceId, std::string path, QJsonObject& info) override;
    bool SubscribeAttributes(std::string deviceId, std::string path, const AttributeCallback& callback) override;
    // Always true.
    bool UnsubscribeAttributes(std::string deviceId, std::string path) override;

    // Typed access on venue paths, through the contract in the string format.
    // The empty text when the path is absent.
    QString GetParameterString(const QString& path);
    // 0 (logged Error) for a text that is no number.
    double GetParameterDouble(const QString& path);
    // Truncated toward zero; a fractional part is logged (Warning). A value beyond the integer
    // range is clamped, and one that is not a number gives 0, both logged the same way.
    int32_t GetParameterInt(const QString& path);
    // Exactly "true" or "false"; anything else is false, logged Error.
    bool GetParameterBool(const QString& path);
    bool SetParameterString(const QString& path, const QString& value);
    // Written with "%f": 12.5 becomes 12.500000.
    bool SetParameterDouble(const QString& path, double value);
    // 5 becomes 5.000000.
    bool SetParameterInt(const QString& path, int32_t value);
    // The text split at every ",", empty parts kept; the empty text gives no element.
    QStringList GetCommaSeparatedList(const QString& path);
    // Drops the first element equal to the item and writes the list back (also when none matched).
    void RemoveFromCommaSeparatedList(const QString& path, const QString& item);

    // Structure. A create whose entry cannot be inserted (absent parent, refused or present id)
    // changes nothing; the other steps report nothing and go on past failures, which the venue
    // data model logs.
    // The group's entry with its schema defaults, then name, grouptype, symmetry, hwlinked,
    // groupcolor and, for a known kind, the kind's display name in "systemtype".
    void CreateSystemGroup(const NewSystemGroupData& group);
    // The position's entry, then name, orientation, xpos and ypos. Positions are not counted here.
    void CreatePosition(const NewPositionData& position);
    // The section's speaker type on the position, the speaker's entry, and the item
    // "<position>_<speaker>" appended to the group's list of that section.
    void CreateSpeaker(const QString& speakerId, const QString& positionId, const QString& systemGroupId,
                       SectionType sectionType, const QString& speakerType);
    void CreateUserGroup(const QString& userGroupId);
    // Removes the entry with its whole subtree and nothing else.
    void DeleteSystemGroup(const QString& systemGroupId);
    // Leaves the group's speaker lists as they are.
    void DeletePosition(const QString& positionId, const QString& systemGroupId);
    // The speaker's entry and its item in the group's list; the position's speaker type stays.
    void DeleteSpeaker(const QString& speakerId, const QString& positionId, const QString& systemGroupId,
                       SectionType sectionType);
    void DeleteUserGroup(const QString& userGroupId);

    // The venue data model's operations.
    bool HasParameter(const QString& path) const;
    // True when the entry was added; with `refusal` a refused id's reason is handed back there
    // instead of logged.
    bool InsertMapEntry(const QString& mapPath, const QString& entryName, std::string* refusal = nullptr);
    void RemoveMapEntry(const QString& mapPath, const QString& entryName);
    uint32_t GetChildCount(const QString& path) const;
    QStringList GetChildNames(const QString& path) const;
    VirtualParameterDetails GetDetails(const QString& path, int32_t format) const;

    // Reads the schema file (":/venue-model.json" in the program) and builds the tree from its
    // "venue" object; the new tree replaces the old one. An unreadable file or one without
    // "venue" is logged (Warning) and leaves the tree as it was.
    void LoadVenueDefinition(const QString& dataFolder, const QString& schemaPath);
    // Every value back to its schema default, every map emptied; without a tree only logged.
    void ResetToDefaults();

    // What a venue costs in nodes, read off the loaded schema, for checks before a tree is built:
    // the nodes of a venue whose maps are empty, and the nodes one entry of the map at a schema
    // path builds ("venue/systemgroups/*/positions": entries written as "*"; 0 for a path that
    // names no map). The venue holds at most MaxParameters nodes.
    static constexpr std::size_t MaxParameters = MapVirtualParameter::MaxVenueParameters;
    std::size_t EmptyVenueNodeCount() const;
    std::size_t MapEntryNodeCount(const QString& schemaPath) const;
    // Destroys the tree; from then on no path is found.
    void Shutdown();

    const QString& GetDataFolder() const { return dataFolder; }
    const QString& GetSchemaPath() const { return schemaPath; }

private:
    VenueModelExecutor();
    // Never destroyed through the contract.
    ~VenueModelExecutor();

    QString dataFolder;
    QString schemaPath;
    QJsonObject schema; // the "venue" object the tree was built from
    std::unique_ptr<VirtualParameter> root;
    VenueDataModel& model;
};
