// The parameters a definition creates. Parameters arrive with their own layer; until then
// asking a definition for one is a model error rather than a silent null. The bodies to come:
// construct Parameter<T> on this definition's IParameterDefinition<T> face and the id, give
// the three-argument form its two names with setNames, then set the default through setValue
// as the internal caller with notify and force false (nothing to set for the null type).
#include "parameterdefinition.h"

#include "veyraexception.h"

namespace Veyra {

namespace {

[[noreturn]] void parametersNotBuilt(const std::string& name)
{
    throw VeyraException("Parameter definition " + name + " cannot create parameters in this build");
}

} // namespace

template <ModelValueType T>
ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t)
{
    parametersNotBuilt(name);
}

template <ModelValueType T>
ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t, const std::string&, const std::string&)
{
    parametersNotBuilt(name);
}

#define VEYRA_INSTANTIATE_PARAMETER_CREATION(T)                                                             \
    template ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t);                         \
    template ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t, const std::string&,      \
                                                                    const std::string&);
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_PARAMETER_CREATION)
#undef VEYRA_INSTANTIATE_PARAMETER_CREATION

} // namespace Veyra
