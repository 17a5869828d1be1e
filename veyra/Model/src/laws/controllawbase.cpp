/*
 * Tests text with acceptsText before reading it, so the fallbacks of valueFromString never answer
 * for unreadable input.
 */
#include "laws/controllawbase.h"

namespace Veyra {

AnyValue ControlLawBase::valueFromStringChecked(const std::string& text) const
{
    if (!acceptsText(text))
        throw BadValueTextException(text);
    return valueFromString(text);
}

} // namespace Veyra
