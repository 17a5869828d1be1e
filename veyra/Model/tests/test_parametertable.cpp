// The parameter table of an object on its own: ownership, refused duplicates, replacing, and
// the kept last look-up staying right across changes.
#include "modelobject_test_support.h"

#include "objects/parametertable.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ModelObjectTest {
namespace {

class ParameterTableTest : public ::testing::Test {
protected:
    // A parameter of the id, not yet anyone's.
    std::unique_ptr<ParameterBase> make(std::uint16_t id, const std::string& name)
    {
        ParameterTest::DefinitionSpec spec{"tavrin.common.number"};
        spec.name = name;
        definitions.push_back(ParameterTest::makeDefinition<int>(owner.get(), spec, 0, 100, 10, 0));
        return std::unique_ptr<ParameterBase>(definitions.back()->createParameter(id, name, ""));
    }

    IntDefinitions definitions;
    std::unique_ptr<ModelObject> owner = makeObject(1, "Owner");
    ParameterTable table;
};

TEST_F(ParameterTableTest, FindsWhatWasAddedThroughEveryChange)
{
    auto five = make(5, "Five");
    auto six = make(6, "Six");
    ParameterBase* rawFive = five.get();
    ParameterBase* rawSix = six.get();
    table.add(five.release());
    EXPECT_EQ(table.find(5), rawFive);
    EXPECT_EQ(table.find(6), nullptr); // a miss must not stay kept as if it were 5
    EXPECT_EQ(table.find(5), rawFive);
    table.add(six.release());
    // Asked in turns, each look-up answers its own id.
    for (std::uint16_t id : {6, 5, 5, 6, 7, 6}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(table.find(id), id == 5 ? rawFive : id == 6 ? rawSix : nullptr);
        EXPECT_EQ(table.contains(id), id != 7);
    }
    std::vector<std::uint16_t> ids{99};
    table.listIds(ids);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{5, 6}));
    EXPECT_EQ(table.size(), 2u);
    ASSERT_EQ(table.getAll().size(), 2u);
    EXPECT_EQ(table.getAll().begin()[1].second.get(), rawSix);
}

TEST_F(ParameterTableTest, ADuplicateStaysTheCallersAndReplacingTakesTheIdOver)
{
    table.add(make(5, "Five").release());
    auto twin = make(5, "Twin");
    EXPECT_THROW(table.add(twin.get()), DuplicateParameterException);
    EXPECT_EQ(table.find(5)->getName(), "Five");

    ParameterBase* rawTwin = twin.get();
    table.replace(std::move(twin));
    EXPECT_EQ(table.find(5), rawTwin);
    EXPECT_EQ(table.size(), 1u);
    table.clear();
    EXPECT_EQ(table.find(5), nullptr);
    EXPECT_FALSE(table.contains(5));
}

} // namespace
} // namespace ModelObjectTest
