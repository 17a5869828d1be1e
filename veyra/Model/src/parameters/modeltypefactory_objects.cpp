// Creators of the typed objects: each returns a new, empty object of the factory's type,
// owned by the caller and filled by init or readFromStream.
#include "values/modeltypefactory.h"

#include "definitions/attributedefinition.h"
#include "definitions/daparameterdefinition.h"
#include "definitions/parameterdefinition.h"
#include "definitions/propertyinstancedefinition.h"
#include "parameters/attribute.h"
#include "parameters/daparameter.h"

namespace Veyra {

// T is part of the factory's type, so a caller that learns the value type only at run time can
// pick the factory then and still get the right Attribute<T>, handed back as its untyped base.
template <ModelValueType T>
AttributeBase* ModelTypeFactory<T>::createAttribute() const
{
    return new Attribute<T>();
}

// The context goes straight to the new definition's constructor, as in the creators of parameter
// and property instance definitions. The one for DAParameterDefinition takes none.
template <ModelValueType T>
AttributeDefinitionBase* ModelTypeFactory<T>::createAttributeDefinition(LibContext* context) const
{
    return new AttributeDefinition<T>(context);
}

template <ModelValueType T>
ParameterDefinitionBase* ModelTypeFactory<T>::createParameterDefinition(LibContext* context) const
{
    return new ParameterDefinition<T>(context);
}

template <ModelValueType T>
PropertyInstanceDefinitionBase* ModelTypeFactory<T>::createPropertyInstanceDefinition(LibContext* context) const
{
    return new PropertyInstanceDefinition<T>(context);
}

template <ModelValueType T>
DAParameterBase* ModelTypeFactory<T>::createDAParameter() const
{
    return new DAParameter<T>();
}

template <ModelValueType T>
DAParameterDefinitionBase* ModelTypeFactory<T>::createDAParameterDefinition() const
{
    return new DAParameterDefinition<T>();
}

// These bodies are visible in this source file alone, so callers elsewhere link against the
// instantiations made here. A creator added above needs a line in this macro too, or calls to it
// from other source files fail to link.
#define VEYRA_INSTANTIATE_OBJECT_CREATORS(T)                                                                           \
    template AttributeBase* ModelTypeFactory<T>::createAttribute() const;                                              \
    template AttributeDefinitionBase* ModelTypeFactory<T>::createAttributeDefinition(LibContext*) const;               \
    template ParameterDefinitionBase* ModelTypeFactory<T>::createParameterDefinition(LibContext*) const;               \
    template PropertyInstanceDefinitionBase* ModelTypeFactory<T>::createPropertyInstanceDefinition(LibContext*) const; \
    template DAParameterBase* ModelTypeFactory<T>::createDAParameter() const;                                          \
    template DAParameterDefinitionBase* ModelTypeFactory<T>::createDAParameterDefinition() const;
// Repeats the block for the value types of the list. No semicolon follows, because the macro's
// last line ends with its own.
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_OBJECT_CREATORS)
#undef VEYRA_INSTANTIATE_OBJECT_CREATORS

} // namespace Veyra
