#pragma once

#include "VenueDataModel/ParameterContainers/paramcontainer.h"
#include "VenueDataModel/VirtualParameters/virtualparameter.h"

#include <QJsonObject>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class MapVirtualParameter;

// The path index of the venue's tree of virtual parameters and the keeper of the venue's dirty
// flag. Nodes register themselves under their full paths; every path-addressed request is one
// lookup, handed to the node. A request for an absent path logs and answers as below; nothing is
// thrown. One per process (GetInstance); the tree itself is owned by the venue model executor.
// Threads: no lock; one thread at a time (the message-processing thread, the main thread at
// start-up and shut-down). DirtyFlagUpdated is emitted on the calling thread.
class VenueDataModel : public QObject {
    Q_OBJECT

public:
    static VenueDataModel& GetInstance();

    // Called by the nodes only, with their own path texts, which must outlive the registration.
    // Registering replaces the entry of the path; deregistering removes it only while it still
    // names that node, so destroying an older node of a path never takes a newer node's entry.
    void RegisterParameter(const std::string& path, VirtualParameter* node);
    void DeregisterParameter(const std::string& path, const VirtualParameter* node);
    void RegisterMapParameter(const std::string& path, MapVirtualParameter* node);
    void DeregisterMapParameter(const std::string& path, const MapVirtualParameter* node);

    // Absent path: the empty text.
    std::string GetParameter(const std::string& path, int32_t format) const;
    // True whenever the node exists, also when its container rejects the text.
    bool SetParameter(const std::string& path, int32_t format, const std::string& value);
    bool BumpParameter(const std::string& path, int32_t steps);
    // The callback is kept per format name: a second subscription of one name replaces the first;
    // it is called at once with the current value. The flag form names the format by
    // ValueFormatNames. False for an absent path, or when the container refuses the name.
    bool SubscribeParameter(const std::string& path, int32_t format, const ValueCallback& callback);
    bool SubscribeParameter(const std::string& path, const std::string& formatName, const ValueCallback& callback);
    // Always true; an absent path is logged at Debug level only.
    bool UnsubscribeParameter(const std::string& path, int32_t format);
    bool UnsubscribeParameter(const std::string& path, const std::string& formatName);
    bool SubscribeAttributes(const std::string& path, const ParamAttributeCallback& callback);
    bool UnsubscribeAttributes(const std::string& path);
    // Absent path: false, `out` untouched.
    bool GetAttributeInfo(const std::string& path, QJsonObject& out) const;
    uint32_t GetChildCount(const std::string& path) const;
    std::vector<std::string> GetChildNames(const std::string& path) const;
    // Absent path: value and class "INVALID", save false, no children.
    VirtualParameterDetails GetDetails(const std::string& path, int32_t format) const;
    bool HasParameter(const std::string& path) const;
    // All three look the path up among the maps only. True when the entry was added; with
    // `refusal` a refused id's reason is handed back there instead of logged.
    bool InsertMapEntry(const std::string& mapPath, const std::string& entryName, std::string* refusal = nullptr);
    // Whether InsertMapEntry would add the entry (the blueprint aside); a refusal is logged as there.
    bool CanInsertMapEntry(const std::string& mapPath, const std::string& entryName) const;
    void RemoveMapEntry(const std::string& mapPath, const std::string& entryName);

    // The node registered under the path, or null; for the venue model executor and tests.
    VirtualParameter* FindParameter(const std::string& path) const;
    std::size_t GetParameterCount() const { return parameters.size(); }

    // Sets dirty (and emits DirtyFlagUpdated(true)) unless the lock is set or it is set already.
    void MarkDirty(const std::string& path);
    void LockDirtyFlag();
    // The lock is set from construction: building the tree at start-up leaves the venue clean.
    void UnlockDirtyFlag();
    // Clears dirty, emitting DirtyFlagUpdated(false) when it was set.
    void ResetDirtyFlag();
    bool IsDirty() const { return dirty; }

signals:
    void DirtyFlagUpdated(bool dirty);

private:
    VenueDataModel();

    // Keys view the nodes' own path texts (which live as long as the nodes), so a node's path is
    // stored once; an entry is re-keyed whenever another node takes its path.
    std::unordered_map<std::string_view, VirtualParameter*> parameters;
    std::unordered_map<std::string_view, MapVirtualParameter*> mapParameters;
    bool dirty = false;
    bool dirtyLocked = true;
};
