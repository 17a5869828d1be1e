// The attribute table of an object on its own: ownership by id, refused duplicates and
// unknown ids.
#include "objects/attributetable.h"
#include "parameters/attribute.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Veyra;

// Both bounds are empty, and the value repeats the name, which makes it easy to recognise. Handing
// back a unique_ptr lets a caller keep the attribute when the table refuses it.
std::unique_ptr<Attribute<MString>> text(std::int32_t id, const char* name)
{
    return std::make_unique<Attribute<MString>>(id, name, MString(), MString(), MString(name), nullptr);
}

TEST(AttributeTable, AttributesAnswerByTheirIdAndADuplicateStaysTheCallers)
{
    AttributeTable table;
    auto label = text(3, "Label");
    auto colour = text(1, "Colour");
    AttributeBase* rawLabel = label.get();
    // add takes over the pointer, so it is released here; the raw copy remains for comparison.
    table.add(label.release());
    table.add(colour.release());
    EXPECT_EQ(table.get(3), rawLabel);
    EXPECT_TRUE(table.contains(1));
    EXPECT_FALSE(table.contains(2));
    // The 42 shows that listIds replaces what the vector held. The ids come out ascending although
    // 3 was added first.
    std::vector<std::uint16_t> ids{42};
    table.listIds(ids);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 3}));

    auto twin = text(3, "Twin");
    // Passed with get and not release: a refused add leaves ownership with twin, and a table that
    // took it anyway would cause a double delete.
    EXPECT_THROW(table.add(twin.get()), DuplicateAttributeException);
    EXPECT_EQ(table.get(3), rawLabel);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_THROW(table.get(2), BadAttributeException);
    table.clear();
    EXPECT_THROW(table.get(3), BadAttributeException);
}

// 0x10005 loses its upper bits and is entered as 5, so a later attribute with id 5 collides with
// it.
TEST(AttributeTable, AnIdIsTakenAsSixteenBits)
{
    AttributeTable table;
    table.add(text(0x10005, "Wide").release());
    EXPECT_TRUE(table.contains(5));
    EXPECT_EQ(table.getAll().begin()->first, 5u);
    auto clash = text(5, "Narrow");
    EXPECT_THROW(table.add(clash.get()), DuplicateAttributeException);
}

} // namespace

namespace {

using namespace Veyra;

TEST(AttributeTable, ASharedAttributeIsReadInPlaceAndCopiedBeforeItChanges)
{
    // The keeper's content does not matter; watch reports whether the table still holds it.
    auto keeper = std::make_shared<int>(0);
    std::weak_ptr<int> watch = keeper;
    const auto shared =
        std::make_unique<Attribute<MString>>(4, "Label", MString(), MString(), MString("type"), nullptr);
    {
        // The table lives in an inner block so that the effects of its destruction can be checked
        // while shared still exists.
        AttributeTable table;
        table.share(shared.get(), keeper);
        keeper.reset();
        // The table keeps what the shared attribute belongs to.
        EXPECT_FALSE(watch.expired());
        EXPECT_EQ(table.get(4), shared.get());
        EXPECT_TRUE(table.isShared(4));
        auto twin = text(4, "Twin");
        EXPECT_THROW(table.add(twin.get()), DuplicateAttributeException);
        EXPECT_THROW(table.share(twin.get(), nullptr), DuplicateAttributeException);

        bool copied = false;
        // own replaces the shared entry with a copy that belongs to the table, which is why
        // changing it leaves the shared text as it was.
        AttributeBase* own = table.own(4, copied);
        EXPECT_TRUE(copied);
        ASSERT_NE(own, shared.get());
        EXPECT_FALSE(table.isShared(4));
        own->setValueText("mine");
        EXPECT_EQ(table.get(4)->getValueText(), "mine");
        EXPECT_EQ(shared->getValueText(), "type");
        EXPECT_EQ(own->getName(), "Label");
        // Once its own, it stays the same attribute.
        EXPECT_EQ(table.own(4, copied), own);
        // The flag was true before the second call, so own must also reset it when no copy is
        // made.
        EXPECT_FALSE(copied);
        EXPECT_THROW(table.own(5, copied), BadAttributeException);
    }
    // The table went without deleting what it did not own, and let go of its keeper.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(shared->getValueText(), "type");
}

// Each shared entry may bring a different keeper. A table with room for one keeper would drop the
// first when the second arrives.
TEST(AttributeTable, AttributesOfTwoOwnersKeepBothAlive)
{
    auto first = std::make_shared<Attribute<int>>(1, "One", 0, 9, 1, nullptr);
    auto second = std::make_shared<Attribute<int>>(2, "Two", 0, 9, 2, nullptr);
    std::weak_ptr<Attribute<int>> watchFirst = first;
    std::weak_ptr<Attribute<int>> watchSecond = second;
    AttributeTable table;
    table.share(first.get(), first);
    table.share(second.get(), second);
    // From here on the table alone keeps both attributes alive.
    first.reset();
    second.reset();
    EXPECT_FALSE(watchFirst.expired());
    EXPECT_FALSE(watchSecond.expired());
    EXPECT_EQ(table.get(1)->getValueText(), "1");
    EXPECT_EQ(table.get(2)->getValueText(), "2");
    // Clearing has to let go of the keepers as well as the entries.
    table.clear();
    EXPECT_TRUE(watchFirst.expired());
    EXPECT_TRUE(watchSecond.expired());
}

} // namespace
