// The child table of an object on its own: which entries it owns and deletes, the entry of a
// root listing itself, and taking entries out without deleting them.
#include "modelobject_test_support.h"

#include "objects/childtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ModelObjectTest {
namespace {

// An object that notes when it is deleted.
class NotedObject : public ModelObject {
public:
    NotedObject(std::uint32_t id, const std::string& name, std::vector<std::string>& deleted)
        : ModelObject(id, "test.object", name, name, nullptr),
          deleted(deleted)
    {}
    ~NotedObject() override { deleted.push_back(getInstanceName()); }
    std::vector<std::string>& deleted;
};

std::vector<std::string> namesOf(const std::vector<ModelObject*>& objects)
{
    std::vector<std::string> names;
    for (const ModelObject* object : objects)
        names.push_back(object->getInstanceName());
    return names;
}

TEST(ChildTable, TheOwnEntryIsListedButNeverAChildNorDeleted)
{
    std::vector<std::string> deleted;
    {
        NotedObject root(0, "Root", deleted);
        ChildTable table(&root);
        table.enter(0, &root);
        table.enter(4, new NotedObject(4, "Four", deleted));
        table.enter(2, new NotedObject(2, "Two", deleted));

        EXPECT_EQ(table.find(0), &root);
        EXPECT_EQ(table.count(0), 1u);
        EXPECT_EQ(table.at(4)->getInstanceName(), "Four");
        EXPECT_EQ(table.find(3), nullptr);
        EXPECT_EQ(namesOf(table.list()), (std::vector<std::string>{"Two", "Four"}));
        EXPECT_EQ(table.childCount(), 2u);
        EXPECT_EQ(table.getAll().size(), 3u);
        EXPECT_FALSE(table.take(0)); // the own entry is not a child to take
        EXPECT_EQ(table.find(0), &root);
        table.clear();
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, (std::vector<std::string>{"Four", "Two"}));
    }
    EXPECT_EQ(deleted.back(), "Root");
}

TEST(ChildTable, ReleasingOrReplacingAnEntryLeavesItsObjectAlive)
{
    std::vector<std::string> deleted;
    auto owner = makeObject(1, "Owner");
    NotedObject kept(5, "Kept", deleted), other(5, "Other", deleted);
    {
        ChildTable table(owner.get());
        table.enter(5, &kept);
        table.enter(5, &kept);  // again: nothing changes
        table.enter(5, &other); // another object under the id: the first goes unowned
        EXPECT_EQ(table.find(5), &other);
        table.release(5);
        table.release(6); // unknown: nothing
        EXPECT_EQ(table.find(5), nullptr);
        EXPECT_FALSE(table.take(7));

        auto taken = new NotedObject(7, "Taken", deleted);
        table.enter(7, taken);
        ChildTable::Pointer out = table.take(7);
        EXPECT_EQ(out.get(), taken);
        EXPECT_EQ(table.childCount(), 0u);
        EXPECT_TRUE(deleted.empty());
    } // out deletes the taken one; the table held nothing else
    EXPECT_EQ(deleted, std::vector<std::string>{"Taken"});
}

TEST(ChildTable, DeleteEachReportsEachChildBeforeDeletingIt)
{
    std::vector<std::string> deleted;
    std::vector<std::string> reported;
    NotedObject root(0, "Root", deleted);
    ChildTable table(&root);
    table.enter(0, &root);
    table.enter(3, new NotedObject(3, "Three", deleted));
    table.enter(1, new NotedObject(1, "One", deleted));
    table.deleteEach([&](ModelObject& child) {
        reported.push_back(child.getInstanceName() + " with " + std::to_string(deleted.size()) + " gone");
    });
    EXPECT_EQ(reported, (std::vector<std::string>{"One with 0 gone", "Three with 1 gone"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(table.getAll().size(), 0u);
}

// Entries kept in id order whatever order they come in, an id looked for that is not there, and a
// walk whose visit enters more children: every entry stays found, nothing read after it moved.
TEST(ChildTable, EntriesInIdOrderAndAWalkThatEntersMore)
{
    std::vector<std::string> deleted;
    {
        NotedObject root(0, "Root", deleted);
        ChildTable table(&root);
        table.reserveMore(std::size_t(-1)); // a count no record can hold reserves a bounded room
        for (const std::uint32_t id : {50u, 10u, 70u, 30u, 0u, 60u})
            table.enter(id, id == 0 ? static_cast<ModelObject*>(&root)
                                    : new NotedObject(id, "C" + std::to_string(id), deleted));
        table.shrink();
        EXPECT_EQ(namesOf(table.list()), (std::vector<std::string>{"C10", "C30", "C50", "C60", "C70"}));
        EXPECT_THROW(table.at(20), std::out_of_range);
        EXPECT_EQ(table.at(0).get(), &root);

        std::vector<std::string> visited;
        std::uint32_t next = 100;
        table.forEach([&](ModelObject& child) {
            visited.push_back(child.getInstanceName());
            if (next < 140) { // each visit enters one past the end, moving the storage as it grows
                table.enter(next, new NotedObject(next, "C" + std::to_string(next), deleted));
                next += 10;
            }
        });
        EXPECT_EQ(visited.front(), "C10");
        EXPECT_EQ(table.childCount(), 9u);
        for (const std::uint32_t id : {10u, 30u, 50u, 60u, 70u, 100u, 110u, 120u, 130u})
            EXPECT_EQ(table.find(id)->getInstanceName(), "C" + std::to_string(id));
        EXPECT_EQ(table.find(0), &root);
    }
    EXPECT_EQ(deleted.size(), 10u); // the nine children, then the root
    EXPECT_EQ(deleted.back(), "Root");
}

} // namespace
} // namespace ModelObjectTest
