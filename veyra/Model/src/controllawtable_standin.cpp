#include "controllawtable_standin.h"

namespace Veyra {

void ControlLawTable::registerCommonLaws(LibContext* context)
{
    if (filled)
        return;
    owner = context;
    for (const char* name : {"enable", "switch", "string", "frequency", "lineargain", "q", "enum", "filterslope",
                             "octave", "delay.ms", "delay.feet", "delay.meter", "delay.tempC", "delay.tempF",
                             "polarity", "mute"})
        keys.insert(std::string("tavrin.common.") + name);
    filled = true;
}

void ControlLawTable::clear()
{
    if (!filled)
        return;
    keys.clear();
    filled = false;
}

} // namespace Veyra
