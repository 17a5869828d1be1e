// The one place where a member kind code read from a stream becomes a member class.
#include "structuremember.h"

#include "attributedefinitionbase.h"
#include "expandinfomember.h"
#include "modeltypefactory.h"
#include "parameterdefinitionbase.h"
#include "propertyinstancedefinitionbase.h"
#include "veyraexception.h"

namespace Veyra {

// Builds the member object for a kind code the caller has already read. The three typed kinds take
// one more byte from the stream, the value type code, which selects the factory: byte 11 after
// ParameterDefinition gives a parameter definition for unsigned 64-bit values. Nothing else is
// consumed here, so the member's own content is still next in the stream.
std::unique_ptr<StructureMember> StructureMember::createMember(std::uint32_t kind, ModelStream& stream,
                                                               LibContext* context)
{
    switch (kind) {
    case MemberKind::ParameterDefinition:
        return std::unique_ptr<StructureMember>(
            ModelTypeFactoryBase::forType(stream.readUChar()).createParameterDefinition(context));
    case MemberKind::AttributeDefinition:
        return std::unique_ptr<StructureMember>(
            ModelTypeFactoryBase::forType(stream.readUChar()).createAttributeDefinition(context));
    case MemberKind::PropertyInstanceDefinition:
        return std::unique_ptr<StructureMember>(
            ModelTypeFactoryBase::forType(stream.readUChar()).createPropertyInstanceDefinition(context));
    case MemberKind::ExpandInfo:
        // This kind carries no value type, so no byte is read for it.
        return std::make_unique<ExpandInfoMember>(context);
    // These codes are recognised but have no class to build. The message names the code, which
    // keeps this case distinct from the unknown codes below.
    case MemberKind::MemberGroup:
    case MemberKind::If:
    case MemberKind::DeviceAbstractionDefinition:
    case MemberKind::ModelObjectDefinition:
    case MemberKind::BindingDefinition:
    case MemberKind::InputDefinition:
    case MemberKind::OutputDefinition:
    case MemberKind::LayoutDefinition:
    case MemberKind::FromInputDefinition:
    case MemberKind::ToOutputDefinition:
    case MemberKind::LayoutDADefinition:
    case MemberKind::ToDADefinition:
    case MemberKind::FromDADefinition:
    case MemberKind::EnumDefinition:
    case MemberKind::AttributeValueDefinition:
    case MemberKind::DAParameterValueDefinition:
        // These classes arrive with the object-class definitions.
        throw VeyraException("Member kind " + std::to_string(kind) + " cannot be read in this build");
    default:
        // A code outside the known kinds is treated as damaged stream content.
        throw ModelStreamReadException();
    }
}

} // namespace Veyra
