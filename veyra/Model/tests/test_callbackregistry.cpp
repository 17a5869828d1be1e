// The callback registry on its own: which registrations a delivery reaches, changes made while
// one runs, what the owner is told of them, and handing every callback back.
#include "objects/callbackregistry.h"
#include "objects/objectcallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

// A callback of a kind and parameter id, known by its tag.
class Tagged : public ObjectCallback {
public:
    Tagged(std::string tag, std::uint32_t kind = 0, std::uint16_t parameterId = 0)
        : tag(std::move(tag)),
          kind(kind),
          parameterId(parameterId)
    {}
    std::uint32_t getKind() override { return kind; }
    std::uint16_t getParameterId() override { return parameterId; }

    std::string tag;
    std::uint32_t kind;
    std::uint16_t parameterId;
};

class CallbackRegistryTest : public ::testing::Test {
protected:
    std::string tagOf(ObjectCallback* callback) { return static_cast<Tagged*>(callback)->tag; }

    // The tags every registration of the delivery reached, in order.
    std::vector<std::string> reachedByAll()
    {
        std::vector<std::string> reached;
        registry.deliverToAll([&](ObjectCallback* callback) { reached.push_back(tagOf(callback)); });
        return reached;
    }

    std::vector<std::string> told;
    CallbackRegistry registry{[this](ObjectCallback* callback, bool enabled) {
        told.push_back(tagOf(callback) + (enabled ? " on" : " off"));
    }};
};

TEST_F(CallbackRegistryTest, AParameterChangeReachesKindZeroAndOnlyItsOwnIdOfKindOne)
{
    Tagged any("any"), five("five", 1, 5), six("six", 1, 6), alsoFive("alsoFive", 1, 5), later("later");
    for (Tagged* callback : {&five, &any, &six, &alsoFive, &later})
        registry.add(callback);

    struct Case {
        bool own;
        std::uint32_t id;
        std::vector<std::string> reached;
    };
    // Twice each: the second delivery of an id goes through the range kept from the first.
    for (const Case& c :
         {Case{true, 5, {"any", "later", "five", "alsoFive"}}, Case{true, 5, {"any", "later", "five", "alsoFive"}},
          Case{true, 6, {"any", "later", "six"}}, Case{true, 7, {"any", "later"}},
          Case{true, 5, {"any", "later", "five", "alsoFive"}}, Case{false, 5, {"any", "later"}}}) {
        SCOPED_TRACE(std::to_string(c.id) + (c.own ? " own" : " from a child"));
        std::vector<std::string> reached;
        registry.deliverParameterChange(c.own, c.id,
                                        [&](ObjectCallback* callback) { reached.push_back(tagOf(callback)); });
        EXPECT_EQ(reached, c.reached);
    }
    EXPECT_EQ(reachedByAll(), (std::vector<std::string>{"any", "later", "five", "alsoFive", "six"}));
}

TEST_F(CallbackRegistryTest, ChangesDuringADeliveryWaitForTheOutermostToEnd)
{
    Tagged first("first"), second("second"), added("added");
    registry.add(&first);
    registry.add(&second);
    EXPECT_EQ(told, (std::vector<std::string>{"first on", "second on"}));
    told.clear();

    std::vector<std::string> reached;
    registry.deliverToAll([&](ObjectCallback* callback) {
        reached.push_back(tagOf(callback));
        if (callback != &first)
            return;
        // A nested delivery from inside: its end must not apply the changes yet.
        registry.inScope([&] {
            registry.add(&added);
            registry.remove(&second);
        });
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(registry.liveCount(), 1u); // second is dead at once, added not live yet
    });
    EXPECT_EQ(reached, std::vector<std::string>{"first"});
    // Only the add is told: a removed registration is dead before the delivery ends.
    EXPECT_EQ(told, std::vector<std::string>{"added on"});
    EXPECT_EQ(reachedByAll(), (std::vector<std::string>{"first", "added"}));
}

TEST_F(CallbackRegistryTest, DisabledOnesAreSkippedAndAPendingAddRemovedNeverGoesLive)
{
    Tagged on("on"), off("off"), fleeting("fleeting");
    off.setEnabled(false);
    registry.add(&on);
    registry.add(&off);
    registry.inScope([&] {
        registry.add(&fleeting);
        registry.remove(&fleeting);
    });
    EXPECT_EQ(told, (std::vector<std::string>{"on on", "off off"}));
    EXPECT_EQ(reachedByAll(), std::vector<std::string>{"on"});
    EXPECT_EQ(registry.liveCount(), 2u);
}

TEST_F(CallbackRegistryTest, AThrowingDeliveryStillAppliesWhatItChanged)
{
    Tagged first("first"), added("added");
    registry.add(&first);
    told.clear();
    EXPECT_THROW(registry.deliverToAll([&](ObjectCallback*) {
        registry.add(&added);
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(told, std::vector<std::string>{"added on"});
    // The scope closed: the next change applies at once.
    registry.remove(&first);
    EXPECT_EQ(registry.liveCount(), 1u);
    registry.endNotification(); // outside every scope: nothing to close
    EXPECT_EQ(reachedByAll(), std::vector<std::string>{"added"});
}

TEST_F(CallbackRegistryTest, TakeAllHandsBackOnlyTheLiveOnesAndEmptiesTheRegistry)
{
    Tagged kept("kept"), gone("gone"), pending("pending", 1, 3);
    registry.add(&kept);
    registry.add(&gone);
    registry.remove(&gone);
    std::vector<ObjectCallback*> taken;
    registry.inScope([&] {
        registry.add(&pending);
        taken = registry.takeAll();
    });
    EXPECT_EQ(taken, std::vector<ObjectCallback*>{&kept});
    EXPECT_EQ(registry.liveCount(), 0u);
    EXPECT_TRUE(reachedByAll().empty());
    std::vector<std::string> reached;
    registry.deliverParameterChange(true, 3, [&](ObjectCallback* callback) { reached.push_back(tagOf(callback)); });
    EXPECT_TRUE(reached.empty());
}

} // namespace
