/*
 * Answers which rights a user has on an object from the effective table, which inherit rebuilds
 * from the own entries and the parent's effective table. Entries made by applyUserRights go into
 * the own table and count only after the next inherit.
 */
#include "objects/objectrights.h"

#include "values/veyraexception.h"

namespace Veyra {

std::uint32_t ObjectRights::getRights(std::uint16_t userId, bool self) const
{
    if (userId == 1 || self)
        return Rights::All;
    return effective.getRights(userId, 0xffffffffu);
}

bool ObjectRights::hasRights(std::uint16_t userId, bool self, std::uint32_t wanted) const
{
    if (userId == 1 || self)
        return true;
    return effective.getRights(userId, wanted) == wanted;
}

void ObjectRights::applyUserRights(const UserRightsMap& userRights, const UsersTable& users)
{
    for (const auto& [userName, entry] : userRights) {
        std::uint16_t userId = 0;
        try {
            userId = getUserId(users, userName);
        } catch (const UserNotFoundException&) {
            continue;
        }
        own.setRightsEntry(userId, entry.rights, entry.grant, entry.deny);
    }
}

void ObjectRights::inherit(const RightsTable& parentRights)
{
    // Starting again from own drops what an earlier call merged in.
    effective = own;
    effective.mergeRights(parentRights);
}

} // namespace Veyra
