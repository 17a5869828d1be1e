// The parameters a definition creates: each starts at the definition's default, set by the
// library itself without hooks or notification, so building an object tells nobody.
#include "definitions/parameterdefinition.h"

#include "parameters/parameter.h"
#include "values/modeladdress.h"

#include <memory>
#include <type_traits>

namespace Veyra {

namespace {

template <ModelValueType T>
std::unique_ptr<Parameter<T>> startAtDefault(std::unique_ptr<Parameter<T>> parameter, const T& defaultValue)
{
    if constexpr (!std::is_same_v<T, MNull>)
        parameter->setValue(defaultValue, internalCaller, false, false);
    return parameter;
}

} // namespace

template <ModelValueType T>
ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t parameterId)
{
    auto parameter = std::make_unique<Parameter<T>>(*this, parameterId);
    return startAtDefault(std::move(parameter), defaultValue).release();
}

template <ModelValueType T>
ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t parameterId, const std::string& parameterName,
                                                       const std::string& parameterAlias)
{
    auto parameter = std::make_unique<Parameter<T>>(*this, parameterId);
    parameter->setNames(parameterName, parameterAlias);
    return startAtDefault(std::move(parameter), defaultValue).release();
}

template <ModelValueType T>
ParameterBase* ParameterDefinition<T>::createRecordParameter(std::uint16_t parameterId)
{
    return std::make_unique<Parameter<T>>(*this, parameterId).release();
}

#define VEYRA_INSTANTIATE_PARAMETER_CREATION(T)                                                                        \
    template ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t);                                    \
    template ParameterBase* ParameterDefinition<T>::createRecordParameter(std::uint16_t);                              \
    template ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t, const std::string&,                 \
                                                                    const std::string&);
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_PARAMETER_CREATION)
#undef VEYRA_INSTANTIATE_PARAMETER_CREATION

} // namespace Veyra
