#pragma once

#include "VenueDataModel/ParameterContainers/paramcontainer.h"

#include <QJsonObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class InternalEventBus;
class VenueDataModel;

// Where the nodes of one venue tree live: the model they register with and the bus their
// deletions are announced on. Both outlive the tree.
struct VenueTree {
    VenueDataModel& model;
    InternalEventBus& events;
};

// What GetDetails reports of a node.
struct VirtualParameterDetails {
    std::string value;
    std::string className;
    bool save = false;
    std::vector<std::string> children;
};

// One node of the venue tree: a name, a "/"-separated path, the save and skip-dirty flags of the
// schema and one value container. A leaf as it stands; objects, maps and links derive from it.
// Every node registers under its path with the VenueDataModel while it lives; its destruction
// announces, on the internal event bus, the deletion of every format name ever subscribed on it.
// Owned by its parent object or map (the root by the venue model executor).
// Threads: no lock of its own (objects and maps guard their children); callers serialise, and
// in this system call on the message-processing thread.
class VirtualParameter {
public:
    // Takes the container and registers the node under the container's path with the tree's model.
    VirtualParameter(const VenueTree& tree, std::string name, std::unique_ptr<ParamContainer> container, bool save,
                     bool skipdirty);
    virtual ~VirtualParameter();
    VirtualParameter(const VirtualParameter&) = delete;
    VirtualParameter& operator=(const VirtualParameter&) = delete;

    // Logs the node at Debug level ("VP: " path ", Value: " value), then its subtree.
    virtual void PrintTree() const;
    virtual std::vector<std::string> GetChildPaths() const;
    virtual std::vector<std::string> GetChildNames() const;
    virtual uint32_t GetChildCount() const;
    virtual VirtualParameterDetails GetDetails(int32_t format) const;
    // A leaf returns to its default; objects reset their children; maps drop every entry.
    virtual void ResetToDefaults();

    // The container's operations; a change marks the venue dirty when the node is saved and not
    // exempt, whether or not the text was accepted.
    void SetValue(const std::string& value, int32_t format);
    std::string GetValue(int32_t format) const;
    void BumpValue(int32_t steps);
    void GetAttributeInfo(QJsonObject& out) const;
    bool Subscribe(int32_t format, const ValueCallback& callback);
    bool Subscribe(const std::string& formatName, const ValueCallback& callback);
    void Unsubscribe(int32_t format);
    void Unsubscribe(const std::string& formatName);
    void SubscribeAttributes(const ParamAttributeCallback& callback);
    void UnsubscribeAttributes();

    const std::string& GetName() const { return name; }
    const std::string& GetPath() const { return container->GetPath(); }
    bool GetSave() const { return save; }
    bool GetSkipDirty() const { return skipdirty; }
    std::string GetClassName() const { return container->GetClassName(); }
    ParamContainer& GetContainer() const { return *container; }

    // The child's path: the name alone under an empty parent path, else parent "/" name.
    static std::string JoinPath(const std::string& parentPath, const std::string& childName);

protected:
    // Marks the venue dirty when the node is saved and not exempt.
    void ApplyDirtyRule() const;
    void PrintLine() const;
    const VenueTree& Tree() const { return tree; }

private:
    VenueTree tree;
    std::string name;
    bool save;
    bool skipdirty;
    std::unique_ptr<ParamContainer> container;
};

// The nodes an object holds, in ascending name order (the order the schema yields its keys).
using VirtualParameterChildren = std::vector<std::unique_ptr<VirtualParameter>>;
