#pragma once

#include <set>
#include <string>

namespace Veyra {

class LibContext;

// Placeholder for the object class registry until model objects land: it records the
// context and the names of the built-in classes. Owned by LibContext.
class ObjectClassRegistry {
public:
    // Keeps the context and registers "QuentaRoot" and "tavrin.common.array".
    void registerBuiltInClasses(LibContext* context);
    // Releases every registered class.
    void clear();

private:
    LibContext* context = nullptr;
    std::set<std::string> classNames;
};

} // namespace Veyra
