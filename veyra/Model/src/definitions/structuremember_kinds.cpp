// The one place where a member kind code read from a stream becomes a member class.
#include "definitions/structuremember.h"

#include "definitions/attributedefinitionbase.h"
#include "definitions/dadefinition.h"
#include "definitions/expandinfomember.h"
#include "definitions/membergroup.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinitionbase.h"
#include "definitions/portdefinitions.h"
#include "definitions/propertyinstancedefinitionbase.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

namespace Veyra {

// Maps the code to a new member that has been given nothing but its context; none of its own
// fields are read here. For the three typed kinds the stream moves on by one byte, for the others
// it stays where it was, so reading resumes right after the type byte or the kind code. A new kind
// needs a case here as well as its code in MemberKind, or its records are refused.
std::unique_ptr<StructureMember> StructureMember::createMember(std::uint32_t kind, ModelStream& stream,
                                                               LibContext* context)
{
    switch (kind) {
    // Code 3, like 17 and 20, is followed by a value-type byte that picks the factory. These cases
    // must stay the same set as isTypedKind: a type byte left unread, or one read for an untyped
    // kind, would shift every field after it.
    case MemberKind::ParameterDefinition:
        return std::unique_ptr<StructureMember>(
            ModelTypeFactoryBase::forType(stream.readUChar()).createParameterDefinition(context));
    case MemberKind::AttributeDefinition:
        return std::unique_ptr<StructureMember>(
            ModelTypeFactoryBase::forType(stream.readUChar()).createAttributeDefinition(context));
    case MemberKind::PropertyInstanceDefinition:
        return std::unique_ptr<StructureMember>(
            ModelTypeFactoryBase::forType(stream.readUChar()).createPropertyInstanceDefinition(context));
    // From here on the code alone settles the class, and nothing more is taken from the stream.
    case MemberKind::ExpandInfo:
        return std::make_unique<ExpandInfoMember>(context);
    case MemberKind::MemberGroup:
        return std::make_unique<MemberGroup>(context);
    case MemberKind::If:
        return std::make_unique<IfDefinition>(context);
    case MemberKind::DeviceAbstractionDefinition:
        return std::make_unique<DeviceAbstractionDefinition>(context);
    case MemberKind::ModelObjectDefinition:
        return std::make_unique<ModelObjectDefinition>(context);
    case MemberKind::BindingDefinition:
        return std::make_unique<BindingDefinition>(context);
    case MemberKind::InputDefinition:
        return std::make_unique<InputDefinition>(context);
    case MemberKind::OutputDefinition:
        return std::make_unique<OutputDefinition>(context);
    case MemberKind::LayoutDefinition:
        return std::make_unique<LayoutDefinition>(context);
    case MemberKind::FromInputDefinition:
        return std::make_unique<FromInputDefinition>(context);
    case MemberKind::ToOutputDefinition:
        return std::make_unique<ToOutputDefinition>(context);
    case MemberKind::LayoutDADefinition:
        return std::make_unique<LayoutDADefinition>(context);
    case MemberKind::ToDADefinition:
        return std::make_unique<ToDADefinition>(context);
    case MemberKind::FromDADefinition:
        return std::make_unique<FromDADefinition>(context);
    case MemberKind::EnumDefinition:
        return std::make_unique<EnumDefinition>(context);
    case MemberKind::AttributeValueDefinition:
        return std::make_unique<AttributeValueDefinition>(context);
    case MemberKind::DAParameterValueDefinition:
        return std::make_unique<DAParameterValueDefinition>(context);
    // Codes without a case, such as 5 or 22, end here before any member has been created.
    default:
        throw ModelStreamReadException();
    }
}

} // namespace Veyra
