/*
 * Evaluates a property's script at build time and hands the typed result to the target's
 * visitProperty. The stored value takes no part in that; init and the stream fill it, and it is
 * written back after the base record.
 */
#include "definitions/propertyinstancedefinition.h"

#include "definitions/definitionvalue.h"
#include "definitions/modelobjectstructure.h"
#include "values/typedstream.h"
#include "values/valueconversions.h"

namespace Veyra {

template <ModelValueType T>
void PropertyInstanceDefinition<T>::build(ModelObjectStructure* target, ExpandOffsets, MemberInfo&, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    target->visitProperty(propertyName, evaluate());
}

template <ModelValueType T>
AnyValue PropertyInstanceDefinition<T>::evaluate()
{
    // A copy: the evaluator may run scripts that reach back into the definition tree.
    const std::string expression = script;
    // Chosen at compile time, so each T compiles only the conversion that suits it.
    if constexpr (isNumericValueType<T>) {
        return AnyValue(DoubleToValue<T>(evaluateDouble(expression, 0.0)));
    } else {
        std::string text;
        // Without an interpreter the text stays empty, and TextToValue then converts an empty
        // string.
        evaluateString(expression, text);
        return AnyValue(TextToValue<T>(text));
    }
}

template <ModelValueType T>
void PropertyInstanceDefinition<T>::writeToStream(ModelStream& stream) const
{
    PropertyInstanceDefinitionBase::writeToStream(stream);
    writeTypedValue(stream, value);
}

template <ModelValueType T>
void PropertyInstanceDefinition<T>::readFromStream(ModelStream& stream)
{
    // The base part has to be read first, since the value follows it in the stream.
    PropertyInstanceDefinitionBase::readFromStream(stream);
    readTypedValue(stream, value);
}

template <ModelValueType T>
void PropertyInstanceDefinition<T>::init(LibContext*, const std::string& newName, const AnyValue& newValue,
                                         bool scripted, const std::string& newScript)
{
    propertyName = newName;
    takeDefinitionValue(newValue, value);
    script = newScript;
    fromXml = scripted;
}

#define VEYRA_INSTANTIATE_PROPERTY_DEFINITION(T) template class PropertyInstanceDefinition<T>;
// Supplies the definitions that the header's extern template lines promise, so both must go
// through the same type list.
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_PROPERTY_DEFINITION)
#undef VEYRA_INSTANTIATE_PROPERTY_DEFINITION

} // namespace Veyra
