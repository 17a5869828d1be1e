/*
 * Turns string-based parameter and preset calls into calls on a veyraInterfaceImpl. The free
 * functions in ImplOps do the argument checks and conversions, and the class template overrides
 * its Base's virtual methods by forwarding to them or straight to the implementation. Each
 * override fetches its target through implementation(), which the derived model supplies, so
 * nothing here owns or stores it. Results come back as the implementation's bool, with details in
 * the caller's output arguments.
 */
#pragma once
// The model interface's bulk, step and preset operations over the model client implementation, as
// the facade hands them on, for the test models that stand where the facade will (no bridge here:
// a GUID without a simulated device fails).

#include "modelclient/impl/veyrainterfaceimpl.h"
#include "modelcontract/formats/valueformats.h"

#include "modelcontract/interfaces/presetrecord.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace CoreTest::ImplOps {

// WithImplParameterOperations does not wrap this one, so a model has to override the single write
// itself.
inline bool SetParameter(Veyra::veyraInterfaceImpl& impl, const std::string& guid, const std::string& path,
                         const std::string& value, const std::string& formatName)
{
    // The device test comes first and short-circuits: for an unknown GUID the write is never
    // attempted.
    return impl.HasSimulatedDevice(guid) && impl.SetParameterByFormatName(guid, path, value, formatName, false);
}

// One value goes to many devices. The format name is parsed once for the whole list, and there is
// no device test here, so unknown GUIDs are left to SetParameters to judge.
inline bool SetParameterOnDevice(Veyra::veyraInterfaceImpl& impl, const std::vector<std::string>& guids,
                                 const std::string& path, const std::string& value, const std::string& formatName,
                                 std::vector<std::string>* failedGuids)
{
    return impl.SetParameters(guids, path, value, Veyra::ParseValueFormat(formatName), false, failedGuids);
}

// The map's key is the device GUID, and each request carries its own path, value and format name.
// Being a free function, it can also be called by a model that overrides the member to record its
// writes first, as VeyraDeviceModel does.
inline bool SetParametersByPath(Veyra::veyraInterfaceImpl& impl,
                                const std::map<std::string, Veyra::ParameterRequests>& requests,
                                std::vector<std::string>* failedGuids)
{
    return impl.SetDevicesValues(requests, failedGuids);
}

// The facade's preset command: an empty name or the type 0 sends nothing.
enum class PresetOperation { New, Delete, Recall, Update };
inline bool Preset(Veyra::veyraInterfaceImpl& impl, PresetOperation operation, const std::string& guid,
                   const std::string& name, int32_t type, const std::string& group)
{
    // Only zero is stopped, so a negative type goes through. With name "A" and type 0 the result
    // is false and the implementation is not called; a false from the implementation looks the
    // same to the caller.
    if (name.empty() || type == 0)
        return false;
    switch (operation) {
    case PresetOperation::New:
        return impl.PresetAdd(guid, name, type, group);
    case PresetOperation::Delete:
        return impl.PresetDelete(guid, name, type, group);
    case PresetOperation::Recall:
        return impl.PresetRecall(guid, name, type, group);
    case PresetOperation::Update:
        return impl.PresetStore(guid, name, type, group);
    }
    // Reached only when the operation holds a value outside the four enumerators, such as one made
    // by a cast.
    return false;
}

inline bool PresetRename(Veyra::veyraInterfaceImpl& impl, const std::string& guid, const std::string& name,
                         const std::string& newName, int32_t type, const std::string& group)
{
    // Only the current name and the type are tested; newName is handed on as given.
    return !name.empty() && type != 0 && impl.PresetRename(guid, name, newName, type, group);
}

inline std::optional<std::vector<PresetRecord>> PresetList(Veyra::veyraInterfaceImpl& impl, const std::string& guid,
                                                           int32_t type)
{
    std::vector<Veyra::PresetInfo> presets;
    // A failed read gives nullopt, while a successful read of no presets gives an empty list, so
    // callers can tell the two apart. Type 0 is not filtered here.
    if (!impl.GetPresetGroup(guid, type, presets))
        return std::nullopt;
    std::vector<PresetRecord> list;
    // The braces fill PresetRecord by position, so this order has to change together with that
    // type.
    for (const Veyra::PresetInfo& preset : presets)
        list.push_back({preset.type, preset.name, preset.group, preset.checksum, preset.modifiedTime});
    return list;
}

} // namespace CoreTest::ImplOps

namespace CoreTest {

// A test model's checks, bulk, step and preset operations handed to its implementation.
template <class Base>
class WithImplParameterOperations : public Base {
public:
    // What the simulated model tells of a write before it is made, as the facade asks it.
    bool CheckParameterSet(const std::string& guid, const std::string& path, const std::string& value,
                           const std::string& formatName, std::string& refusal) override
    {
        return implementation().CheckParameterSet(guid, path, value, Veyra::ParseValueFormat(formatName), refusal);
    }
    bool SetParameterOnDevice(const std::vector<std::string>& guids, const std::string& path, const std::string& value,
                              const std::string& formatName, std::vector<std::string>* failedGuids) override
    {
        // The ImplOps qualifier is needed: unqualified lookup would stop at this member of the
        // same name, which takes no implementation.
        return ImplOps::SetParameterOnDevice(implementation(), guids, path, value, formatName, failedGuids);
    }
    bool SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                             std::vector<std::string>* failedGuids) override
    {
        return ImplOps::SetParametersByPath(implementation(), requests, failedGuids);
    }
    // The map is passed by non-const reference, so the implementation works on the caller's own
    // requests.
    bool GetParameterValue(std::map<std::string, Veyra::ParameterRequests>& requests) override
    {
        return implementation().GetParametersValues(requests);
    }
    bool BumpParamBySteps(const std::string& guid, const std::string& path, int steps) override
    {
        return implementation().BumpParamBySteps(guid, path, steps);
    }
    bool BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, int steps,
                           std::vector<std::string>& failedGuids) override
    {
        // The address of a reference, so this list pointer is never null, unlike the pointer
        // SetParameterOnDevice hands on.
        return implementation().BumpParamsBySteps(guids, path, steps, &failedGuids);
    }
    bool PresetNew(const std::string& guid, const std::string& name, int32_t type, const std::string& group) override
    {
        return ImplOps::Preset(implementation(), ImplOps::PresetOperation::New, guid, name, type, group);
    }
    bool PresetDelete(const std::string& guid, const std::string& name, int32_t type, const std::string& group) override
    {
        return ImplOps::Preset(implementation(), ImplOps::PresetOperation::Delete, guid, name, type, group);
    }
    bool PresetRecall(const std::string& guid, const std::string& name, int32_t type, const std::string& group) override
    {
        return ImplOps::Preset(implementation(), ImplOps::PresetOperation::Recall, guid, name, type, group);
    }
    bool PresetUpdate(const std::string& guid, const std::string& name, int32_t type, const std::string& group) override
    {
        return ImplOps::Preset(implementation(), ImplOps::PresetOperation::Update, guid, name, type, group);
    }
    bool PresetRename(const std::string& guid, const std::string& name, const std::string& newName, int32_t type,
                      const std::string& group) override
    {
        return ImplOps::PresetRename(implementation(), guid, name, newName, type, group);
    }
    std::optional<std::vector<PresetRecord>> PresetList(const std::string& guid, int32_t type) override
    {
        return ImplOps::PresetList(implementation(), guid, type);
    }

protected:
    // Called anew for every operation, so the object must exist whenever one runs.
    // VeyraDeviceModel creates its own in the constructor body and resets it in the destructor,
    // which is fine as long as no operation is called outside that span.
    virtual Veyra::veyraInterfaceImpl& implementation() = 0;
};

} // namespace CoreTest
