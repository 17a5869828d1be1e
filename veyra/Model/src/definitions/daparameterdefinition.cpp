#include "definitions/daparameterdefinition.h"

#include "parameters/daparameter.h"
#include "values/typedstream.h"

namespace Veyra {

namespace {

constexpr std::uint32_t PortAuxValue = 1;
const char* const PortDefault = "-";

} // namespace

template <ModelValueType T>
DAParameterDefinition<T>::DAParameterDefinition(std::uint32_t controlId, std::string name, std::uint32_t flags,
                                                const T& minimum, const T& maximum, const T& defaultValue,
                                                std::uint32_t sizeX, std::uint32_t sizeY, std::string sizeXMetaKey,
                                                std::string sizeYMetaKey)
    : DAParameterDefinitionBase(controlId, std::move(name), sizeX, sizeY, flags, std::move(sizeXMetaKey),
                                std::move(sizeYMetaKey), 0),
      minimum(minimum),
      maximum(maximum),
      defaultValue(defaultValue)
{}

template <ModelValueType T>
DAParameterBase* DAParameterDefinition<T>::createParameter() const
{
    return new DAParameter<T>(controlId, name, flags, auxValue, minimum, maximum, defaultValue, sizeX, sizeY,
                              sizeXMetaKey, sizeYMetaKey);
}

template <ModelValueType T>
void DAParameterDefinition<T>::writeToStream(ModelStream& stream) const
{
    DAParameterDefinitionBase::writeToStream(stream);
    writeTypedValue(stream, minimum);
    writeTypedValue(stream, maximum);
    writeTypedValue(stream, defaultValue);
}

template <ModelValueType T>
void DAParameterDefinition<T>::readFromStream(ModelStream& stream)
{
    DAParameterDefinitionBase::readFromStream(stream);
    readTypedValue(stream, minimum);
    readTypedValue(stream, maximum);
    readTypedValue(stream, defaultValue);
}

DAInPortDefinition<MString>::DAInPortDefinition(std::uint32_t controlId, std::string name, std::uint32_t flags,
                                                std::string sizeXMetaKey, std::string sizeYMetaKey)
    : DAParameterDefinition<MString>(controlId, std::move(name), flags | DAParameterBase::InputPort, MString(),
                                     MString(), PortDefault, 1, 1, std::move(sizeXMetaKey), std::move(sizeYMetaKey))
{
    auxValue = PortAuxValue;
}

DAOutPortDefinition<MString>::DAOutPortDefinition(std::uint32_t controlId, std::string name, std::uint32_t flags,
                                                  std::string sizeXMetaKey, std::string sizeYMetaKey)
    : DAParameterDefinition<MString>(controlId, std::move(name), flags | DAParameterBase::OutputPort, MString(),
                                     MString(), PortDefault, 1, 1, std::move(sizeXMetaKey), std::move(sizeYMetaKey))
{
    auxValue = PortAuxValue;
}

#define VEYRA_INSTANTIATE_DA_DEFINITION(T) template class DAParameterDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_DA_DEFINITION)
#undef VEYRA_INSTANTIATE_DA_DEFINITION

} // namespace Veyra
