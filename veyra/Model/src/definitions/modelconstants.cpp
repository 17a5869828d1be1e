#include "definitions/modelconstants.h"

#include "laws/unitsformatter.h"

#include <limits>
#include <type_traits>

namespace Veyra {

namespace {

// The range of the default law of T. The floating types stop short of their largest values so
// that a law's linear span stays finite.
template <ModelValueType T>
std::pair<T, T> defaultLawRange()
{
    if constexpr (std::is_same_v<T, float>)
        return {-3.4e38f, 3.4e38f};
    else if constexpr (std::is_same_v<T, double>)
        return {-1.7e308, 1.7e308};
    else if constexpr (std::is_arithmetic_v<T>)
        return {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()};
    else
        return {T(), T()};
}

} // namespace

template <ModelValueType T>
ControlLaw<T>& defaultControlLaw()
{
    // Built on first use, after the units formatters it copies, and never changed.
    static ControlLaw<T> law(unitsNone, defaultLawRange<T>().first, defaultLawRange<T>().second,
                             OutValue<T>(0, std::string(), T()), OutValue<T>(0, std::string(), T()));
    return law;
}

const ControlLawStringFormat& defaultTextFormat()
{
    static const ControlLawStringFormat format(6, DefaultTextFormatFlags, Auto, 0);
    return format;
}

const std::string& sharedEmptyText()
{
    static const std::string empty;
    return empty;
}

#define VEYRA_INSTANTIATE_DEFAULT_LAW(T) template ControlLaw<T>& defaultControlLaw<T>();
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_DEFAULT_LAW)
#undef VEYRA_INSTANTIATE_DEFAULT_LAW

} // namespace Veyra
