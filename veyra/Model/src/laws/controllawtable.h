#pragma once

#include "laws/controllawbase.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace Veyra {

class LibContext;

// The common control laws by the class name that definition files give ("tavrin.common.
// lineargain", "number", ...). Owned by its LibContext, which fills it once and clears it at
// shutdown; it owns the laws. Filled before and cleared after any model uses it, read-only
// in between, from the thread that owns the context.
class ControlLawTable {
public:
    ControlLawTable() = default;
    ControlLawTable(const ControlLawTable&) = delete;
    ControlLawTable& operator=(const ControlLawTable&) = delete;
    ~ControlLawTable() = default;

    // Creates the 71 common laws; does nothing when already filled.
    void registerCommonLaws(LibContext* owner);
    // Stores the law under the key, replacing (and deleting) one stored there before.
    void registerLaw(std::unique_ptr<ControlLawBase> law, const std::string& key);
    // The law under the key, valid until clear(); BadParameterTypeException when none.
    ControlLawBase* find(const std::string& key) const;
    bool contains(const std::string& key) const { return laws.find(key) != laws.end(); }
    // Deletes every law when filled; nothing otherwise.
    void clear();

    bool isFilled() const { return filled; }
    std::size_t size() const { return laws.size(); }
    LibContext* getOwner() const { return owner; }
    const std::map<std::string, std::unique_ptr<ControlLawBase>>& getLaws() const { return laws; }

private:
    LibContext* owner = nullptr;
    std::map<std::string, std::unique_ptr<ControlLawBase>> laws;
    bool filled = false;
};

} // namespace Veyra
