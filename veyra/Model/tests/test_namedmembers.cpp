// Members an object lists by name without owning them, on their own: look-ups, entering over
// a name, and copying into a caller's map.
#include "objects/namedmembers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace Veyra;

struct Command {
    std::string name;
};

TEST(NamedMembers, MembersAnswerByNameAndALaterOneTakesTheName)
{
    Command reset{"reset"}, other{"other"}, again{"reset"};
    NamedMembers<Command> members;
    EXPECT_EQ(members.find("reset"), nullptr);
    members.add("reset", &reset);
    members.add("other", &other);
    EXPECT_EQ(members.find("reset"), &reset);
    EXPECT_TRUE(members.contains("other"));
    EXPECT_FALSE(members.contains("Reset"));
    members.add("reset", &again);
    EXPECT_EQ(members.find("reset"), &again);

    Command kept{"kept"}, stale{"stale"};
    NamedMembers<Command>::Map out{{"kept", &kept}, {"reset", &stale}};
    members.copyTo(out);
    EXPECT_EQ(out, (NamedMembers<Command>::Map{{"kept", &kept}, {"other", &other}, {"reset", &again}}));
}

} // namespace
