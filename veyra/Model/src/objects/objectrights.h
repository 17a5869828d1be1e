#pragma once

#include "objects/modelobjectsettings.h"
#include "objects/userrights.h"
#include "objects/users.h"

#include <cstdint>

namespace Veyra {

// The rights on one object: its own table, and the effective one that adds what its parent's
// effective table grants and does not deny. Owned by its object and confined to the thread of
// the object's tree (the model's); no lock.
class ObjectRights {
public:
    // Every right for user 1 and for the object itself (self); else the user's effective ones.
    std::uint32_t getRights(std::uint16_t userId, bool self) const;
    bool hasRights(std::uint16_t userId, bool self, std::uint32_t wanted) const;
    // Enters each right of the settings for the user of that name; unknown users are left out.
    void applyUserRights(const UserRightsMap& userRights, const UsersTable& users);
    // effective = own, then (parent AND NOT deny) OR grant per user of the parent's table.
    void inherit(const RightsTable& parentRights);
    RightsTable& getOwn() { return own; }
    const RightsTable& getEffective() const { return effective; }

private:
    RightsTable own;
    RightsTable effective;
};

} // namespace Veyra
