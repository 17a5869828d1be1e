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
    table.add(label.release());
    table.add(colour.release());
    EXPECT_EQ(table.get(3), rawLabel);
    EXPECT_TRUE(table.contains(1));
    EXPECT_FALSE(table.contains(2));
    std::vector<std::uint16_t> ids{42};
    table.listIds(ids);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 3}));

    auto twin = text(3, "Twin");
    EXPECT_THROW(table.add(twin.get()), DuplicateAttributeException);
    EXPECT_EQ(table.get(3), rawLabel);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_THROW(table.get(2), BadAttributeException);
    table.clear();
    EXPECT_THROW(table.get(3), BadAttributeException);
}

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
