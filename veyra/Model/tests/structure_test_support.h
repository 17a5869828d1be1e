#pragma once

#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/parameterdefinition.h"
#include "objects/device.h"
#include "objects/modelobject.h"
#include "objects/modelobjectsettings.h"
#include "parameters/attribute.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VeyraTest {

// A device over the context with one plain object under it (id 1), to expand class structures
// into. Declare it after the structure it builds from: the object's parameters refer to that
// structure's definitions.
class BuildTarget {
public:
    explicit BuildTarget(Veyra::LibContext* context, const std::string& name = "Target")
        : device(context, 7, "QuentaRoot", "Dev")
    {
        object = device.setMainObject(std::make_unique<Veyra::ModelObject>(1, "test.target", name, name, nullptr));
        Veyra::MemberInfo info;
        object->initialise({}, info, nullptr);
    }

    // Expands the structure into the object with the settings (their mask is the skip mask).
    void expand(Veyra::ModelObjectStructure& structure, Veyra::ModelObjectSettings& settings,
                Veyra::ExpandOffsets offsets, Veyra::MemberInfo& info)
    {
        structure.expand(object, object->getAddress(), &settings, offsets, info);
    }
    void expand(Veyra::ModelObjectStructure& structure, std::uint32_t mask = 0, Veyra::ExpandOffsets offsets = {})
    {
        Veyra::ModelObjectSettings settings;
        settings.setNumber(mask);
        Veyra::MemberInfo info;
        expand(structure, settings, offsets, info);
    }

    // Real parameters of the ids on the object, from a definition the target keeps.
    void addParameters(const std::vector<std::uint16_t>& ids)
    {
        auto definition = std::make_unique<Veyra::ParameterDefinition<int>>(device.getContext());
        definition->init(device.getContext(), 0, "", "spare", "", 0x10000, 7, Veyra::AnyValue(0), Veyra::AnyValue(100),
                         Veyra::AnyValue(0), Veyra::AnyValue(1));
        std::int32_t counter = 1;
        definition->visitMembers(object, counter, 14);
        for (std::uint16_t id : ids)
            object->addParameter(definition->createParameter(id, "spare" + std::to_string(id), ""),
                                 "spare" + std::to_string(id));
        spares.push_back(std::move(definition));
    }
    // Plain text attributes of the ids on the object.
    void addAttributes(const std::vector<std::uint16_t>& ids)
    {
        for (std::uint16_t id : ids)
            object->addAttribute(
                std::make_unique<Veyra::Attribute<Veyra::MString>>(
                    id, "attribute" + std::to_string(id), Veyra::MString(), Veyra::MString(), Veyra::MString(), nullptr)
                    .release());
    }

    std::vector<std::unique_ptr<Veyra::ParameterDefinitionBase>> spares;
    Veyra::Device device;
    Veyra::ModelObject* object = nullptr;
};

} // namespace VeyraTest
