// The device abstraction table of an object on its own: entries by id and the name they have
// there, refused duplicates, and which abstractions it deletes.
#include "modelobject_test_support.h"

#include "objects/deviceabstractiontable.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ModelObjectTest {
namespace {

// A block that notes when it is deleted.
class NotedBlock : public TestAbstraction {
public:
    NotedBlock(std::uint32_t id, const std::string& name, std::vector<std::string>& deleted)
        : TestAbstraction(id, name),
          deleted(deleted)
    {}
    ~NotedBlock() override { deleted.push_back(getName()); }
    std::vector<std::string>& deleted;
};

TEST(DeviceAbstractionTable, EntriesAnswerByIdAndByAbstraction)
{
    std::vector<std::string> deleted;
    NotedBlock shared(9, "Shared", deleted);
    DeviceAbstractionTable table;
    DeviceAbstractionEntry& owned = table.add(4, "Eq", new NotedBlock(4, "Eq", deleted), true);
    table.add(2, "Alias", &shared, false);

    EXPECT_EQ(owned.id, 4u);
    EXPECT_EQ(owned.name, "Eq");
    EXPECT_EQ(table.get(2), &shared);
    EXPECT_EQ(table.get(4), owned.abstraction);
    EXPECT_TRUE(table.has(4));
    EXPECT_FALSE(table.has(3));
    EXPECT_EQ(table.size(), 2u);
    std::vector<std::uint32_t> ids{77};
    table.listIds(ids);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 4}));

    std::uint32_t id = 0;
    std::string name;
    ASSERT_TRUE(table.find(&shared, id, name));
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(name, "Alias"); // the name here, not the block's own
    NotedBlock stranger(5, "Stranger", deleted);
    EXPECT_FALSE(table.find(&stranger, id, name));
    EXPECT_EQ(id, 2u);
}

TEST(DeviceAbstractionTable, ADuplicateIdOrAnUnknownOneIsRefused)
{
    std::vector<std::string> deleted;
    NotedBlock first(1, "First", deleted), second(1, "Second", deleted);
    DeviceAbstractionTable table;
    DeviceAbstractionEntry& entry = table.add(1, "First", &first, false);
    EXPECT_THROW(table.add(1, "Second", &second, true), DuplicateDeviceAbstractionException);
    // Nothing changed: the first entry stands where it was, the second block is the caller's.
    EXPECT_EQ(&table.getEntries().at(1), &entry);
    EXPECT_EQ(table.get(1), &first);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_THROW(table.get(2), BadDeviceAbstractionException);
    table.clear();
    EXPECT_TRUE(deleted.empty());
}

TEST(DeviceAbstractionTable, OnlyTheOwnedOnesAreDeletedWithTheTable)
{
    std::vector<std::string> deleted;
    NotedBlock lent(3, "Lent", deleted);
    {
        DeviceAbstractionTable table;
        table.add(1, "One", new NotedBlock(1, "One", deleted), true);
        table.add(3, "Lent", &lent, false);
        table.add(2, "Two", new NotedBlock(2, "Two", deleted), true);
        EXPECT_TRUE(deleted.empty());
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"One", "Two"}));
}

} // namespace
} // namespace ModelObjectTest
