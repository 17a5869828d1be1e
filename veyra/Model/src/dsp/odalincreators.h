#pragma once

namespace Veyra {

class LibContext;

// Enters the creators of the Odalin EQ, delay and gain classes in the context's class registry
// (delay, EQ, gain, each owned by the registry and replacing any creator under its class name),
// so objects of those classes are built as the rule objects. The model's thread, before devices
// are built.
void registerOdalinCreators(LibContext* context);

} // namespace Veyra
