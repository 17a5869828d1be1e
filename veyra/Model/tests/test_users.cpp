// Users with salted password digests, the users table look-ups, and the rights table with
// its inheritance rule and stream form.
#include "objects/userrights.h"
#include "objects/users.h"
#include "values/modeladdress.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <vector>

namespace {

using namespace Veyra;

bool isLowerHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

LocalObjectAddress userAddress(std::uint16_t userId)
{
    LocalObjectAddress caller(9);
    caller.setUserId(userId);
    return caller;
}

TEST(Sha256, DigestOfTheConcatenation)
{
    // FIPS 180-4 examples.
    EXPECT_EQ(sha256HexOfConcatenation("a", "bc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256HexOfConcatenation("", ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256HexOfConcatenation("abcdbcdecdefdefgefghfghighijhi", "jkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(User, PasswordsGetFreshSaltsAndSaltedDigests)
{
    User first("engineer");
    EXPECT_EQ(first.getSalt(), "");
    EXPECT_EQ(first.getPasswordDigest(), "");
    EXPECT_EQ(first.sessionCount, 0);
    first.setPassword("secret");
    User second("engineer");
    second.setPassword("secret");
    for (const User* user : {&first, &second}) {
        EXPECT_EQ(user->getSalt().size(), 32u);
        EXPECT_TRUE(isLowerHex(user->getSalt())) << user->getSalt();
        EXPECT_EQ(user->getPasswordDigest().size(), 64u);
        EXPECT_TRUE(isLowerHex(user->getPasswordDigest()));
        EXPECT_EQ(user->getPasswordDigest(), sha256HexOfConcatenation(user->getSalt(), "secret"));
    }
    EXPECT_NE(first.getSalt(), second.getSalt());
    EXPECT_NE(first.getPasswordDigest(), second.getPasswordDigest());

    // Many salts drawn at once never repeat (a clock-seeded generator would).
    std::set<std::string> salts;
    for (int i = 0; i < 200; ++i) {
        first.setPassword("x");
        salts.insert(first.getSalt());
    }
    EXPECT_EQ(salts.size(), 200u);
}

TEST(UsersTable, LookUpsAndSessions)
{
    UsersTable table{{0, User("guest")}, {1, User("administrator")}, {4, User("engineer")}, {6, User("engineer")}};
    EXPECT_EQ(getUser(table, 4).getName(), "engineer");
    EXPECT_EQ(getUserId(table, "engineer"), 4); // the first in id order
    EXPECT_EQ(getUserId(table, "administrator"), 1);
    try {
        getUserId(table, "Administrator");
        FAIL() << "names compare exactly";
    } catch (const UserNotFoundException& e) {
        EXPECT_STREQ(e.what(), "User not found : Administrator");
    }
    try {
        getUser(table, 5);
        FAIL() << "absent id";
    } catch (const UserNotFoundException& e) {
        EXPECT_STREQ(e.what(), "User not found");
    }

    getUser(table, 4).sessionCount = 2;
    releaseSession(table, userAddress(4));
    EXPECT_EQ(getUser(table, 4).sessionCount, 1);
    releaseSession(table, userAddress(4));
    releaseSession(table, userAddress(4));
    EXPECT_EQ(getUser(table, 4).sessionCount, 0);
    getUser(table, 1).sessionCount = 3;
    releaseSession(table, internalCaller);
    releaseSession(table, userAddress(0));
    EXPECT_EQ(getUser(table, 1).sessionCount, 3);
    EXPECT_THROW(releaseSession(table, userAddress(5)), UserNotFoundException);
}

// The default table is made once per process, at its first use: that use is checked in a process
// of its own, so that no test run before it in this binary has made the table already.
void checkFirstUseOfTheDefaultTable()
{
    setAdministratorPasswordSetting("from-the-deployment");
    // First uses from several threads all see the one table.
    std::vector<std::future<UsersTable*>> firstUses;
    for (int i = 0; i < 8; ++i)
        firstUses.push_back(std::async(std::launch::async, [] { return &getDefaultUsers(); }));
    UsersTable* table = &getDefaultUsers();
    for (auto& use : firstUses)
        EXPECT_EQ(use.get(), table);
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(getUser(*table, 0).getName(), "guest");
    const User& administrator = getUser(*table, 1);
    EXPECT_EQ(administrator.getName(), "administrator");
    EXPECT_EQ(administrator.getPasswordDigest(),
              sha256HexOfConcatenation(administrator.getSalt(), "from-the-deployment"));
    EXPECT_EQ(getUser(*table, 0).getPasswordDigest(), sha256HexOfConcatenation(getUser(*table, 0).getSalt(), ""));
}

TEST(UsersTable, DefaultTableTakesTheAdministratorPasswordFromTheSetting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkFirstUseOfTheDefaultTable();
            std::fflush(stderr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RightsTable, DefaultsAndLookUps)
{
    RightsTable table;
    EXPECT_EQ(table.getEntries(), (std::vector<RightsEntry>{{0, 0, 0}, {0, 0xffff, 0}}));
    EXPECT_EQ(table.getRights(5, 0xffff), 0u);
    table.setRightsEntry(5, 3, 1, 2);
    EXPECT_EQ(table.size(), 6u);
    EXPECT_EQ(table.entry(3), (RightsEntry{0, 0, 0}));
    EXPECT_EQ(table.getRights(5, 0xffff), 3u);
    EXPECT_EQ(table.getRights(5, 2), 2u);
    table.setRightsEntry(65535, 1, 0, 0);
    EXPECT_EQ(table.size(), 65536u);
    EXPECT_EQ(table.getRights(65535, 1), 1u);
    table.resetRights();
    EXPECT_EQ(table.size(), 2u);
}

TEST(RightsTable, MergeIsParentAndNotDenyOrGrantWithinTheParentsReach)
{
    RightsTable parent;
    parent.setRightsEntry(3, 3, 0, 0);
    RightsTable own;
    own.setRightsEntry(3, 0, 1, 2);
    own.setRightsEntry(7, 2, 1, 0); // beyond the parent's table: kept as it is
    own.mergeRights(parent);
    EXPECT_EQ(own.getRights(3, 0xffff), 1u); // (3 AND NOT 2) OR 1
    EXPECT_EQ(own.getRights(7, 0xffff), 2u);
    EXPECT_EQ(own.getRights(1, 0xffff), 0xffffu); // the administrator's grant
    EXPECT_EQ(own.getRights(0, 0xffff), 0u);

    RightsTable shortOwn;
    shortOwn.clear();
    shortOwn.mergeRights(parent); // grows to the parent's size with zero entries
    EXPECT_EQ(shortOwn.size(), 4u);
    EXPECT_EQ(shortOwn.getRights(3, 0xffff), 3u);
}

TEST(RightsTable, OnlyEntriesWithMasksAreStoredAndTheStreamFormStaysWhole)
{
    RightsTable table;
    table.setRightsEntry(65535, 1, 2, 0);
    table.setRightsEntry(300, 0, 0, 0); // reaches further, holds nothing
    EXPECT_EQ(table.size(), 65536u);
    EXPECT_EQ(table.storedEntryCount(), 2u); // the administrator and user 65535
    EXPECT_EQ(table.entry(300), RightsEntry{});
    EXPECT_EQ(table.entry(65535), (RightsEntry{1, 2, 0}));
    table.setRightsEntry(65535, 0, 0, 0);
    EXPECT_EQ(table.storedEntryCount(), 1u);
    EXPECT_EQ(table.size(), 65536u);

    // Written out, every user up to the highest has its entry, zeros included.
    table.setRightsEntry(65535, 1, 2, 0);
    MemoryStream stream;
    table.writeRights(stream);
    EXPECT_EQ(stream.size(), 4u + 65536u * 12u);
    RightsTable read;
    read.readRights(stream);
    EXPECT_EQ(read, table);
    EXPECT_EQ(read.getEntries().size(), 65536u);
    EXPECT_EQ(read.getEntries()[65535], (RightsEntry{1, 2, 0}));
    EXPECT_EQ(read.storedEntryCount(), 2u);
}

TEST(RightsTable, StreamRoundTripAndShortRecords)
{
    RightsTable table;
    table.setRightsEntry(3, 1, 2, 4);
    MemoryStream stream;
    table.writeRights(stream);
    EXPECT_EQ(stream.size(), 4u + 4u * 12u);
    RightsTable read;
    read.setRightsEntry(9, 1, 1, 1);
    read.readRights(stream);
    EXPECT_EQ(read, table);

    MemoryStream cut;
    cut.write(stream.getData().data(), stream.size() - 2);
    RightsTable partial;
    EXPECT_THROW(partial.readRights(cut), ModelStreamReadException);
    EXPECT_EQ(partial.size(), 2u); // unchanged by the failed read
    EXPECT_EQ(partial, RightsTable());

    // What the failed read had taken in is not carried into the next read or merge.
    stream.clear();
    RightsTable again;
    again.readRights(stream);
    EXPECT_EQ(again, table);
    RightsTable merged;
    merged.mergeRights(table); // user 1: (0 AND NOT 0) OR 0xffff; user 3: the parent's 1
    const std::vector<RightsEntry> expected{{0, 0, 0}, {0xffff, 0xffff, 0}, {0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(merged.getEntries(), expected);
    merged.mergeRights(merged); // its own parent: nothing changes
    EXPECT_EQ(merged.getEntries(), expected);
}

// A table holds one entry in itself and more on the heap: entries set and cleared in any order,
// across one and many, read, copy, merge and stream as a plain list of every user would.
TEST(RightsTable, EntriesComeAndGoAcrossOneAndMany)
{
    struct Step {
        std::uint16_t user;
        RightsEntry entry;
    };
    const std::vector<Step> steps{
        {1, {0, 0, 0}}, // the administrator's entry cleared: none stored
        {4, {1, 0, 0}}, // one
        {2, {2, 1, 0}}, // two, the new one first
        {9, {3, 0, 1}}, // three, last
        {4, {0, 0, 0}}, // the middle one goes
        {2, {0, 0, 0}}, // back to one, the last one left
        {9, {1, 1, 1}}, // that one changed in place
        {0, {2, 0, 0}}, // two again, before it
        {9, {0, 0, 0}}, // one: user 0
        {0, {0, 0, 0}}, // none
        {7, {0, 0, 0}}, // nothing to clear
    };
    RightsTable table;
    std::vector<RightsEntry> plain{{0, 0, 0}, {0, 0xffff, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.user);
        table.setRightsEntry(step.user, step.entry.rights, step.entry.grant, step.entry.deny);
        if (plain.size() <= step.user)
            plain.resize(step.user + 1u);
        plain[step.user] = step.entry;
        EXPECT_EQ(table.getEntries(), plain);
        EXPECT_EQ(table.storedEntryCount(),
                  static_cast<std::size_t>(std::count_if(plain.begin(), plain.end(),
                                                         [](const RightsEntry& e) { return e != RightsEntry{}; })));
        for (std::uint16_t user = 0; user < plain.size(); ++user)
            EXPECT_EQ(table.entry(user), plain[user]);

        const RightsTable copy = table;
        EXPECT_EQ(copy, table);
        MemoryStream stream;
        table.writeRights(stream);
        RightsTable read;
        read.setRightsEntry(5, 1, 1, 1);
        read.setRightsEntry(6, 1, 1, 1);
        read.readRights(stream);
        EXPECT_EQ(read, table);
        EXPECT_EQ(read.getEntries(), plain);

        // Merged into a fresh table: rights from this one within its reach, the fresh one's masks.
        RightsTable child;
        child.mergeRights(table);
        std::vector<RightsEntry> expected(plain.size());
        for (std::size_t user = 0; user < plain.size(); ++user)
            expected[user].rights = plain[user].rights;
        expected[1] = RightsEntry{plain[1].rights | 0xffffu, 0xffff, 0};
        EXPECT_EQ(child.getEntries(), expected);
    }
    EXPECT_NE(table, RightsTable());
    table.resetRights();
    EXPECT_EQ(table, RightsTable());
}

} // namespace
