#pragma once

#include <set>
#include <string>

namespace Veyra {

class LibContext;

// Placeholder for the control-law table until the laws land: it only records which common
// keys are registered, so the library context can be built and wired. Owned by LibContext.
class ControlLawTable {
public:
    // Registers the common keys once; a second call does nothing.
    void registerCommonLaws(LibContext* owner);
    // Forgets every key when filled.
    void clear();
    bool contains(const std::string& key) const { return keys.count(key) != 0; }

private:
    LibContext* owner = nullptr;
    std::set<std::string> keys;
    bool filled = false;
};

} // namespace Veyra
