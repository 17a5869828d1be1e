// Creators of the typed objects. Those whose classes arrive with the definition and
// device-abstraction layers are a model error until then, rather than a silent null.
#include "modeltypefactory.h"

#include "attribute.h"
#include "veyraexception.h"

namespace Veyra {

namespace {

// Does not return, so the creators below can end in this call without a return statement. The two
// arguments are joined into the message: createDAParameter for a type named X reports that the
// factory cannot create "a device-abstraction control of type X".
[[noreturn]] void notBuilt(const char* what, const char* typeName)
{
    throw VeyraException(std::string("Type factory cannot create ") + what + " of type " + typeName +
                         " in this build");
}

} // namespace

// The attribute comes from new and nothing here keeps the pointer, so deleting it falls to whoever
// receives it.
template <ModelValueType T>
AttributeBase* ModelTypeFactory<T>::createAttribute() const
{
    return new Attribute<T>();
}

// The context goes unnamed because the call ends in the exception before anything could use it.
template <ModelValueType T>
AttributeDefinitionBase* ModelTypeFactory<T>::createAttributeDefinition(LibContext*) const
{
    notBuilt("an attribute definition", getTypeName());
}

template <ModelValueType T>
ParameterDefinitionBase* ModelTypeFactory<T>::createParameterDefinition(LibContext*) const
{
    notBuilt("a parameter definition", getTypeName());
}

template <ModelValueType T>
PropertyInstanceDefinitionBase* ModelTypeFactory<T>::createPropertyInstanceDefinition(LibContext*) const
{
    notBuilt("a property instance definition", getTypeName());
}

template <ModelValueType T>
DAParameterBase* ModelTypeFactory<T>::createDAParameter() const
{
    notBuilt("a device-abstraction control", getTypeName());
}

template <ModelValueType T>
DAParameterDefinitionBase* ModelTypeFactory<T>::createDAParameterDefinition() const
{
    notBuilt("a device-abstraction control definition", getTypeName());
}

// The creators are defined in this source file, so other sources can link to them only through
// explicit instantiations. A creator added above needs its line here too.
#define VEYRA_INSTANTIATE_OBJECT_CREATORS(T)                                                              \
    template AttributeBase* ModelTypeFactory<T>::createAttribute() const;                                 \
    template AttributeDefinitionBase* ModelTypeFactory<T>::createAttributeDefinition(LibContext*) const;  \
    template ParameterDefinitionBase* ModelTypeFactory<T>::createParameterDefinition(LibContext*) const;  \
    template PropertyInstanceDefinitionBase* ModelTypeFactory<T>::createPropertyInstanceDefinition(       \
        LibContext*) const;                                                                               \
    template DAParameterBase* ModelTypeFactory<T>::createDAParameter() const;                             \
    template DAParameterDefinitionBase* ModelTypeFactory<T>::createDAParameterDefinition() const;
// Expands the macro for the value types in the list; a type left out of it would have no creators
// to link against.
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_OBJECT_CREATORS)
#undef VEYRA_INSTANTIATE_OBJECT_CREATORS

} // namespace Veyra
