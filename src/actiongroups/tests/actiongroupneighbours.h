/*
 * Replaces the surroundings of the action-group code with plain maps that a test can fill and read
 * directly. ActionGroupParts wires them up: the membership part reads the library, values and
 * registry and works on the executor and the owner table, which reports to the EQ manager.
 * Changing a relation and announcing it are separate steps, so Link or Unlink alone reaches no
 * subscriber until Notify is called. The outcome is read from the executor as a Dump, and
 * TeeExecutor offers the same form for the real executor so that the two can be compared.
 */
#pragma once
// The action-group controller's neighbours kept in memory, for the controller's tests and its
// parts': a small capability library document, an executor (and one that hands every call to the
// program's real executor too and checks that both agree), a group registry that notifies as the
// real one does, an EQ manager recording registrations and the parameter reads.

#include "actiongroupexecutor.h"
#include "controller/actiongroupcontroller.h"
#include "controller/actiongroupmembership.h"
#include "controller/actiongroupownertable.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "venue_testsupport/venuetestsupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ActionGroupTest {

// Two user-group entries are incomplete on purpose of their names: UGMissing points to a
// definition that is not in agDefinitions, and UGLacking to a capability that the amp trait does
// not have. UGEq uses a capability with combined EQ parameters instead of paths. The gain parts
// spell a slot path, so index 5 stands for "/Audio/User/Gain/Group 5/Actual Level".
inline const char* const Library = R"({
  "agDefinitions": {
    "AG_Num": {"format": "number", "input": "MODE_INPUT", "attribute": "ARBITRARY_ATTRIBUTE", "output": "SET_ALL_OUTPUT", "checkUnequal": true},
    "AG_Gain": {"format": "number", "input": "MAX_INPUT", "attribute": "ARBITRARY_ATTRIBUTE", "output": "CONTRIBUTION_LIMIT_OUTPUT", "ruleOptions": {"contribution_group_type": "GAIN"}}
  },
  "ampTraits": {
    "base": {
      "ampType": "common", "description": "test",
      "capabilities": {
        "Mute": {"paths": ["/Audio/Mute"]},
        "Gain": {"contributionGroup": "gain", "contributionGroupLevel": "Position", "parameterName": "value"},
        "UserGain": {"contributionGroup": "gain", "contributionGroupLevel": "UserGroup", "parameterName": "value"},
        "Eq": {"combinedEQParameters": ["gain", "frequency"]}
      },
      "contributionGroups": {"gain": {"basePath": "/Audio/User/Gain", "groupPath": "Group [INDEX]", "parameters": {"value": "Actual Level"}}},
      "actionGroups": {
        "CircuitMute": {"pathTemplate": "AG/[CIRCUIT_GUID]/Mute", "parameterCapability": "Mute", "agDefinition": "AG_Num"},
        "SymCircuitMute": {"pathTemplate": "AG/[SYM_CIRCUIT_GUID]/Mute", "parameterCapability": "Mute", "symmetric": true, "agDefinition": "AG_Num"}
      },
      "systemGroupTypes": {"REPEATING_ARRAY": ["CircuitMute", "SymCircuitMute"]}
    }
  },
  "venue": {"groupConfig": {"actionGroups": {
    "VenueMute": {"pathTemplate": "AG/Venue/Mute", "parameterCapability": "Mute", "agDefinition": "AG_Num"}
  }}},
  "userGroup": {"groupConfig": {"actionGroups": {
    "UGMute": {"pathTemplate": "AG/[USER_GROUP_GUID]/Mute", "parameterCapability": "Mute", "agDefinition": "AG_Num"},
    "UGGain": {"pathTemplate": "AG/[USER_GROUP_GUID]/Gain", "parameterCapability": "UserGain", "agDefinition": "AG_Gain"},
    "UGEq": {"pathTemplate": "AG/[USER_GROUP_GUID]/EQ", "parameterCapability": "Eq", "agDefinition": "AG_Num"},
    "UGMissing": {"pathTemplate": "AG/[USER_GROUP_GUID]/Missing", "parameterCapability": "Mute", "agDefinition": "AG_Nowhere"},
    "UGLacking": {"pathTemplate": "AG/[USER_GROUP_GUID]/Lacking", "parameterCapability": "NoSuchCapability", "agDefinition": "AG_Num"}
  }}},
  "systemgroups": {
    "orvex.malvent.repeatingarray": {"name": "Array", "supportedDevices": ["dev.one"], "groupConfig": {
      "actionGroups": {"SGDelayEnable": {"pathTemplate": "AG[SG_GUID]/SystemGroupDelayEnable", "parameterCapability": "Mute", "agDefinition": "AG_Num"}},
      "systemGroupTypes": {"REPEATING_ARRAY": ["SGDelayEnable"]}}}
  },
  "speakers": {"dev.one": {"deviceName": "ONE", "family": "Test", "amplifierType": "2-channel", "features": {}, "supportedSystemGroups": ["orvex.malvent.repeatingarray"], "ampClassName": "dev.one"}},
  "amps": {"dev.one": {"ampTraits": ["base"]}},
  "position": {"groupConfig": {
    "actionGroups": {
      "PosMute": {"pathTemplate": "AG/[POS_GUID]/Mute", "parameterCapability": "Mute", "agDefinition": "AG_Num"},
      "PosGain": {"pathTemplate": "AG/[POS_GUID]/Gain", "parameterCapability": "Gain", "agDefinition": "AG_Gain"},
      "SymSetMute": {"pathTemplate": "AG/[SYM_SET_GUID]/Mute", "parameterCapability": "Mute", "symmetric": true, "agDefinition": "AG_Num"}
    },
    "systemGroupTypes": {"REPEATING_ARRAY": ["PosMute", "PosGain", "SymSetMute"]}}},
  "section": {"groupConfig": {"actionGroups": {
    "SecMute": {"pathTemplate": "AG/[SECTION_ID]/Mute", "parameterCapability": "Mute", "agDefinition": "AG_Num"},
    "SymSecMute": {"pathTemplate": "AG/[SYM_SECTION_ID]/Mute", "parameterCapability": "Mute", "symmetric": true, "agDefinition": "AG_Num"}
  }}}
})";

// Names without the source id prefix, bindings as "device:path".
using Groups = std::map<std::string, std::set<std::string>>;

// Turns the short form used in Groups into the executor's full name: "AG/Venue/Mute" becomes the
// source id, a colon and that path. Dump does the reverse.
inline QString Name(const std::string& path)
{
    return ActionGroupController::SourceId + ":" + QString::fromStdString(path);
}

// Keeps bindings as text in sets. The rule names and options of a group are not stored, so
// differences in them do not show up in a Dump.
class MemoryExecutor : public IActionGroupExecutor {
public:
    bool AddActionGroup(const QString& name, const std::pair<QString, QString>& device, const QString& path,
                        const QString& format, const QString&, const QString&, const QString&, bool,
                        const QJsonObject&) override
    {
        // Checks the naming convention on each new group: the first half of the device pair is the
        // source id, and the name is that id, a colon and the path.
        EXPECT_EQ(device.first, ActionGroupController::SourceId);
        EXPECT_EQ(name, ActionGroupController::SourceId + ":" + path);
        if (onlyNumbers) {
            EXPECT_EQ(format, "number");
        }
        // A second add under the same name is refused and leaves the existing group with its
        // bindings as it was.
        if (groups.count(name))
            return false;
        groups[name];
        return true;
    }
    bool HasActionGroup(const QString& name) const override { return groups.count(name) != 0; }
    bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                          const QJsonArray&) override
    {
        // Counted before the group is looked up, so calls for an unknown group are included. This
        // lets a test tell one call with many bindings from many calls with one.
        ++addCalls[name];
        const auto group = groups.find(name);
        if (group == groups.end())
            return false;
        for (const ParameterIdentifier& binding : bindings) {
            EXPECT_EQ(binding.deviceId, binding.deviceGuid);
            // Inserting into a set absorbs duplicates: binding the same device and path twice
            // still answers true and counts once.
            group->second.insert(binding.deviceId + ":" + binding.path);
        }
        return true;
    }
    bool RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                               const QJsonArray&) override
    {
        ++removeCalls[name];
        const auto group = groups.find(name);
        if (group == groups.end())
            return false;
        // Removing a binding that is not there is no error. A group that loses its last binding
        // stays, empty, until RemoveActionGroup is called.
        for (const ParameterIdentifier& binding : bindings)
            group->second.erase(binding.deviceId + ":" + binding.path);
        return true;
    }
    int GetBindingCount(const QString& name) const override
    {
        const auto group = groups.find(name);
        // Gives 0 for an unknown group as well as for an empty one; HasActionGroup tells the two
        // apart.
        return group == groups.end() ? 0 : static_cast<int>(group->second.size());
    }
    bool RemoveActionGroup(const QString& name) override { return groups.erase(name) != 0; }

    Groups Dump() const
    {
        Groups dump;
        // One more than the length of the source id, to cut off the colon too.
        const int prefix = ActionGroupController::SourceId.size() + 1;
        for (const auto& [name, bindings] : groups) {
            // The entry is created before its bindings are copied, so an empty group appears in
            // the dump with an empty set instead of being left out.
            std::set<std::string>& out = dump[name.mid(prefix).toStdString()];
            for (const QString& binding : bindings)
                out.insert(binding.toStdString());
        }
        return dump;
    }
    bool AnyBindingOf(const QString& device) const
    {
        // The colon belongs to the comparison: without it, looking for "S1" would also match a
        // binding of "S10".
        for (const auto& [name, bindings] : groups)
            for (const QString& binding : bindings)
                if (binding.startsWith(device + ":"))
                    return true;
        return false;
    }

    std::map<QString, std::set<QString>> groups;
    std::map<QString, int> addCalls;
    std::map<QString, int> removeCalls;
    bool onlyNumbers = true; // the small library below defines number groups only
};

// Hands every call to the memory executor and to the program's real one, answering with the
// memory one's result and checking that the real one answers the same.
class TeeExecutor : public IActionGroupExecutor {
public:
    // Both executors are held by reference and must outlive this object.
    TeeExecutor(MemoryExecutor& memory, ActionGroupExecutor& real) : memory(memory), real(real) {}
    bool AddActionGroup(const QString& name, const std::pair<QString, QString>& device, const QString& path,
                        const QString& format, const QString& input, const QString& output, const QString& attribute,
                        bool checkUnequal, const QJsonObject& options) override
    {
        // The memory executor is asked first and its answer is returned whatever the real one
        // says. A disagreement is recorded as a test failure but does not change the path the
        // calling code takes.
        const bool answer =
            memory.AddActionGroup(name, device, path, format, input, output, attribute, checkUnequal, options);
        EXPECT_EQ(real.AddActionGroup(name, device, path, format, input, output, attribute, checkUnequal, options),
                  answer)
            << name.toStdString();
        return answer;
    }
    bool HasActionGroup(const QString& name) const override
    {
        EXPECT_EQ(real.HasActionGroup(name), memory.HasActionGroup(name)) << name.toStdString();
        return memory.HasActionGroup(name);
    }
    bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                          const QJsonArray& extra) override
    {
        // Both executors receive the same arguments, so a difference in the answer comes from
        // their state or their own checks, for example a group known to just one of them.
        const bool answer = memory.AddToActionGroup(name, bindings, extra);
        EXPECT_EQ(real.AddToActionGroup(name, bindings, extra), answer) << name.toStdString();
        return answer;
    }
    bool RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                               const QJsonArray& extra) override
    {
        const bool answer = memory.RemoveFromActionGroup(name, bindings, extra);
        EXPECT_EQ(real.RemoveFromActionGroup(name, bindings, extra), answer) << name.toStdString();
        return answer;
    }
    int GetBindingCount(const QString& name) const override
    {
        EXPECT_EQ(real.GetBindingCount(name), memory.GetBindingCount(name)) << name.toStdString();
        return memory.GetBindingCount(name);
    }
    bool RemoveActionGroup(const QString& name) override
    {
        const bool answer = memory.RemoveActionGroup(name);
        EXPECT_EQ(real.RemoveActionGroup(name), answer) << name.toStdString();
        return answer;
    }

    // The real executor's groups in the memory executor's form.
    Groups RealDump() const
    {
        Groups dump;
        const int prefix = ActionGroupController::SourceId.size() + 1;
        // Goes through whatever groups the real executor holds, including any left from earlier
        // work in the process. Those would make this dump differ from the memory one.
        for (const QString& name : real.GroupNames()) {
            std::set<std::string>& out = dump[name.mid(prefix).toStdString()];
            // Uses the device id and the path, the same two pieces the memory executor joins, so
            // that equal bindings give equal text.
            for (const auto& [key, binding] : real.FindActionGroup(name)->GetBindings())
                out.insert((binding->GetIdentifier().deviceId + ":" + binding->GetPath()).toStdString());
        }
        return dump;
    }

    MemoryExecutor& memory;
    ActionGroupExecutor& real;
};

class MemoryRegistry : public IGroupRegistry {
public:
    // Looks up with find, so asking about an unknown direction or id gives an empty set without
    // adding an entry.
    std::set<QString> GetRelated(const QString& from, const QString& id, const QString& to) const override
    {
        const auto relation = relations.find(from + "->" + to);
        if (relation == relations.end())
            return {};
        const auto entity = relation->second.find(id);
        return entity == relation->second.end() ? std::set<QString>() : entity->second;
    }
    void Subscribe(const QString& from, const QString& to, RelationCallback callback) override
    {
        // Several callbacks may be stored for one direction; Notify calls them in the order in
        // which they subscribed.
        subscriptions.emplace_back(from + "->" + to, std::move(callback));
    }

    void Link(const QString& parent, const QString& parentId, const QString& child, const QString& childId)
    {
        // Each relation is stored in both directions, because GetRelated looks in the one asked
        // for only. Linking G to S1 makes each findable from the other.
        relations[parent + "->" + child][parentId].insert(childId);
        relations[child + "->" + parent][childId].insert(parentId);
    }
    void Unlink(const QString& parent, const QString& parentId, const QString& child, const QString& childId)
    {
        Erase(parent + "->" + child, parentId, childId);
        Erase(child + "->" + parent, childId, parentId);
    }
    // Reaches the subscribers of this one direction. The reverse direction needs a call of its
    // own, and the relations themselves are neither changed nor compared with the sets passed in.
    void Notify(const QString& from, const QString& fromId, const QString& to, const std::set<QString>& added,
                const std::set<QString>& removed, const std::optional<RelationSnapshot>& snapshot)
    {
        // Iterates over the live list, so a callback must not subscribe anything from within the
        // call: growing the vector could invalidate the loop.
        for (const auto& [key, callback] : subscriptions)
            if (key == from + "->" + to)
                callback(from, fromId, to, added, removed, false, snapshot);
    }

    // Has the same type as the snapshot given to Notify, so a copy taken before a change can be
    // passed on as the earlier state.
    RelationSnapshot relations;
    std::vector<std::pair<QString, RelationCallback>> subscriptions;

private:
    void Erase(const QString& key, const QString& id, const QString& related)
    {
        auto& ids = relations[key];
        ids[id].erase(related);
        // An id without relations is dropped, so it looks the same as one that was never linked.
        // The entry for the direction itself remains.
        if (ids[id].empty())
            ids.erase(id);
    }
};

class MemoryEQManager : public IEQActionGroupManager {
public:
    // Only refers to the map it is given, so the caller owns the registrations and can read them
    // without asking the manager.
    explicit MemoryEQManager(std::map<QString, std::map<QString, std::map<QString, QString>>>& registered)
        : registered(registered)
    {}
    void RegisterEQManagedAG(const QString& scope, const QString& key,
                             const std::map<QString, QString>& formats) override
    {
        // Registering a key again replaces its formats; they are not merged with the earlier ones.
        registered[scope][key] = formats;
    }
    void UnregisterEQManagedAG(const QString& scope, const QString& key) override
    {
        const auto found = registered.find(scope);
        if (found == registered.end())
            return;
        found->second.erase(key);
        // A scope goes together with its last key, so once everything is unregistered the map is
        // empty and not a set of empty scopes.
        if (found->second.empty())
            registered.erase(found);
    }
    std::map<QString, std::map<QString, std::map<QString, QString>>>& registered;
};

class MemoryValues : public IActionGroupValueReader {
public:
    QString GetStringValue(const QString& device, const QString& path) override
    {
        // The device class is the one text this reader is meant to supply, so a request for
        // another path fails the test. A device without an entry reads as empty text.
        EXPECT_EQ(path, "/configuration/device/classname");
        const auto found = classes.find(device);
        return found == classes.end() ? QString() : found->second;
    }
    std::optional<int32_t> GetAsInteger(const QString& device, const QString& path) override
    {
        // Integers are expected from the venue model only, which is why the map is keyed by path
        // and needs no device.
        EXPECT_EQ(device, ActionGroupController::VenueModelId);
        const auto found = types.find(path);
        return found == types.end() ? std::nullopt : std::optional<int32_t>(found->second);
    }
    std::optional<int32_t> GetAssignedIndex(const QString& circuit, const QString& group) override
    {
        // The pair is ordered, circuit first: an index stored for circuit S1 and group U1 is not
        // found under the reverse pair. Without an entry the answer is no index at all, which
        // differs from index 0.
        const auto found = indices.find({circuit, group});
        return found == indices.end() ? std::nullopt : std::optional<int32_t>(found->second);
    }
    std::map<QString, QString> classes;
    std::map<QString, int32_t> types;
    std::map<std::pair<QString, QString>, int32_t> indices;
};

// The controller's first two parts over neighbours in memory, without the controller, the owner
// table telling the memory EQ manager; the library is the user's to load.
struct ActionGroupParts {
    // The body runs after the members are built, so the EQ manager exists when the owner table is
    // given its address.
    ActionGroupParts() { owners.AttachEQManager(&eqManager); }

    // The order of the members matters: they are built from top to bottom and later ones take
    // references to earlier ones. Destruction runs the other way, so the membership and the owner
    // table go before the neighbours they refer to.
    CapabilityLibraryService library;
    MemoryValues values;
    MemoryExecutor executor;
    MemoryRegistry registry;
    std::map<QString, std::map<QString, std::map<QString, QString>>> eq;
    MemoryEQManager eqManager{eq};
    ActionGroupOwnerTable owners{executor};
    ActionGroupMembership membership{library, values, executor, registry, owners};
};

// The parts with the small library loaded and system group "G" of type 0.
class ActionGroupPartsTest : public ::testing::Test, protected ActionGroupParts {
protected:
    void SetUp() override
    {
        HLoggerOutput::Get(); // captures the log from its first line
        // The ASSERT stops the test if the library does not load, since without it no action group
        // could be derived and later failures would mislead.
        ASSERT_TRUE(library.LoadCapabilityLibrary(QJsonDocument::fromJson(Library).object()));
        // Uses the path under which the type is looked up. Another system group has no type until
        // a test adds an entry for it, and GetAsInteger then answers with no value.
        values.types["venue/systemgroups/G/grouptype"] = 0;
    }
};

} // namespace ActionGroupTest
