#include "dsp/odalincreators.h"

#include "definitions/modelobjectcreator.h"
#include "definitions/modelobjectstructure.h"
#include "dsp/odalindelay.h"
#include "dsp/odalingain.h"
#include "dsp/odalinpeq.h"
#include "runtime/libcontext.h"

#include <memory>

namespace Veyra {

namespace {

// A creator enters itself in the registry, which owns it from then on.
template <class T>
void registerOwned(LibContext* context)
{
    auto creator = std::make_unique<ModelObjectCreator<T, ModelObjectStructure>>(context, T::className(), 1);
    static_cast<void>(creator.release());
}

} // namespace

void registerOdalinCreators(LibContext* context)
{
    if (!context || !context->getClassRegistry())
        return;
    registerOwned<OdalinDelay>(context);
    registerOwned<OdalinPEQ>(context);
    registerOwned<OdalinGain>(context);
}

} // namespace Veyra
