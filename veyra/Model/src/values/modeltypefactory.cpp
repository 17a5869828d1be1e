#include "values/modeltypefactory.h"

#include "values/anyvalueentry.h"
#include "values/veyraexception.h"

namespace Veyra {

template <ModelValueType T>
AnyValueEntryBase* ModelTypeFactory<T>::createValueEntry() const
{
    return new AnyValueEntry<T>();
}

#define VEYRA_INSTANTIATE_FACTORY(T) template class ModelTypeFactory<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_FACTORY)
#undef VEYRA_INSTANTIATE_FACTORY

namespace {

constexpr StringFormat Integral{6, StringFormat::TrimZeros};

// Constant-initialised, so static initialisers elsewhere may already use them.
constinit const ModelTypeFactory<signed char> byteFactory{"Byte", Integral};
constinit const ModelTypeFactory<unsigned char> ubyteFactory{"UByte", Integral};
constinit const ModelTypeFactory<short> wordFactory{"Word", Integral};
constinit const ModelTypeFactory<unsigned short> uwordFactory{"UWord", Integral};
constinit const ModelTypeFactory<int> longFactory{"Long", Integral};
constinit const ModelTypeFactory<unsigned int> ulongFactory{"ULong", Integral};
constinit const ModelTypeFactory<float> float32Factory{"Float32", StringFormat{6, StringFormat::Hexadecimal}};
constinit const ModelTypeFactory<double> float64Factory{"Float64", StringFormat{13, StringFormat::Hexadecimal}};
constinit const ModelTypeFactory<MBlock> blockFactory{"Block", Integral};
constinit const ModelTypeFactory<MString> stringFactory{"String", Integral};
constinit const ModelTypeFactory<std::int64_t> long64Factory{"Long64", Integral};
constinit const ModelTypeFactory<std::uint64_t> ulong64Factory{"ULong64", Integral};
constinit const ModelTypeFactory<bool> booleanFactory{"Boolean", Integral};
constinit const ModelTypeFactory<MDString> dstringFactory{"DString", Integral};
constinit const ModelTypeFactory<MNull> nullFactory{"Null", Integral};

constinit const ModelTypeFactoryBase* const factories[ValueTypeCount] = {
    &byteFactory,   &ubyteFactory,   &wordFactory,    &uwordFactory,   &longFactory,
    &ulongFactory,  &float32Factory, &float64Factory, &blockFactory,   &stringFactory,
    &long64Factory, &ulong64Factory, &booleanFactory, &dstringFactory, &nullFactory,
};

} // namespace

const ModelTypeFactoryBase& ModelTypeFactoryBase::forType(std::uint32_t typeCode)
{
    if (typeCode >= static_cast<std::uint32_t>(ValueTypeCount))
        throw UnknownTypeException();
    return *factories[typeCode];
}

} // namespace Veyra
