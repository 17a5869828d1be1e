// The rights on one object on its own: who passes without a table, what the parent's table
// adds, what the object's own grant and deny change, and users the settings name.
#include "objects/objectrights.h"
#include "objects/users.h"

#include <gtest/gtest.h>

namespace {

using namespace Veyra;

TEST(ObjectRights, TheAdministratorAndTheObjectItselfAlwaysPass)
{
    ObjectRights rights;
    for (bool self : {false, true}) {
        SCOPED_TRACE(self);
        EXPECT_EQ(rights.getRights(1, self), Rights::All);
        EXPECT_TRUE(rights.hasRights(1, self, Rights::Write));
        EXPECT_EQ(rights.getRights(3, self), self ? Rights::All : 0u);
        EXPECT_EQ(rights.hasRights(3, self, Rights::Read), self);
    }
}

TEST(ObjectRights, TheParentsRightsComeThroughLessTheDenyPlusTheGrant)
{
    RightsTable parent;
    parent.setRightsEntry(3, Rights::Read | Rights::Write, 0, 0);
    parent.setRightsEntry(4, Rights::Read, 0, 0);
    parent.setRightsEntry(5, Rights::Read | Rights::Write, 0, 0);

    ObjectRights rights;
    rights.getOwn().setRightsEntry(4, 0, Rights::Write, 0); // grant
    rights.getOwn().setRightsEntry(5, 0, 0, Rights::Write); // deny
    rights.inherit(parent);

    struct Case {
        std::uint16_t user;
        bool read, write;
    };
    for (const Case& c : {Case{3, true, true}, Case{4, true, true}, Case{5, true, false}, Case{6, false, false}}) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(rights.hasRights(c.user, false, Rights::Read), c.read);
        EXPECT_EQ(rights.hasRights(c.user, false, Rights::Write), c.write);
        EXPECT_EQ(rights.hasRights(c.user, false, Rights::Read | Rights::Write), c.read && c.write);
    }
    // Inheriting again starts from the own table, not from the last result.
    rights.inherit(RightsTable());
    EXPECT_FALSE(rights.hasRights(3, false, Rights::Read));
    EXPECT_FALSE(rights.hasRights(5, false, Rights::Read));
}

TEST(ObjectRights, SettingsNameUsersAndUnknownOnesAreLeftOut)
{
    UsersTable users;
    users.emplace(0, User("guest"));
    users.emplace(7, User("operator"));
    const std::uint16_t userId = 7;
    UserRightsMap settings;
    settings["operator"] = RightsEntry{Rights::Read, 0, 0};
    settings["nobody at all"] = RightsEntry{Rights::Read | Rights::Write, 0, 0};
    ObjectRights rights;
    rights.applyUserRights(settings, users);
    EXPECT_EQ(rights.getOwn().getRights(userId, 0xffffffffu), Rights::Read);
    rights.inherit(RightsTable());
    EXPECT_TRUE(rights.hasRights(userId, false, Rights::Read));
    EXPECT_FALSE(rights.hasRights(userId, false, Rights::Write));
    EXPECT_FALSE(rights.hasRights(0, false, Rights::Read));
}

} // namespace
