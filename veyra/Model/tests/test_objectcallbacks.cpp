// The listeners of a model object: deliveries by kind, changes made while a delivery runs,
// the relays that take events up the tree, and what happens when the object goes first.
#include "modelobject_test_support.h"

#include "exception_test_support.h"
#include "objects/objectcallback.h"
#include "parameters/attribute.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ModelObjectTest {
namespace {

using Events = std::vector<std::string>;
using VeyraTest::thrownText;

// A callback that writes one line per call into a shared log and can run an action from
// inside its parameter delivery.
class LoggingCallback : public ObjectCallback {
public:
    LoggingCallback(std::string tag, std::vector<std::string>& log, std::uint32_t kind = 0,
                    std::uint16_t parameterId = 0)
        : tag(std::move(tag)),
          log(log),
          kind(kind),
          parameterId(parameterId)
    {}

    void onParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed, const GlobalAddress&) override
    {
        log.push_back(tag + " parameter " + source->getInstanceName() + " " + parameter->getName() +
                      (changed ? " changed" : " same"));
        if (onParameter)
            onParameter();
    }
    void onParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                 const GlobalAddress&) override
    {
        log.push_back(tag + " state " + source->getInstanceName() + " " + parameter->getName() + " " +
                      std::to_string(code));
    }
    void onAttributeChanged(ModelObject* source, AttributeBase* attribute, const GlobalAddress&) override
    {
        log.push_back(tag + " attribute " + source->getInstanceName() + " " + attribute->getName());
    }
    void onObjectNotice(ModelObject* source, std::uint32_t a, void*) override
    {
        log.push_back(tag + " notice " + source->getInstanceName() + " " + std::to_string(a));
    }
    void onCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t, void*) override
    {
        log.push_back(tag + " command " + source->getInstanceName() + " " + std::to_string(a));
    }
    void onObjectAdded(ModelObject* parent, ModelObject* child, std::uint32_t reserved) override
    {
        log.push_back(tag + " added " + parent->getInstanceName() + " " + child->getInstanceName() + " " +
                      std::to_string(reserved));
    }
    std::uint32_t getKind() override { return kind; }
    std::uint16_t getParameterId() override { return parameterId; }

    std::string tag;
    std::vector<std::string>& log;
    std::uint32_t kind;
    std::uint16_t parameterId;
    std::function<void()> onParameter;
};

// The party that made a callback and takes it back when its object goes.
class Keeper : public ObjectCallbackOwner {
public:
    void releaseCallback(ObjectCallback* callback) override { released.push_back(callback); }
    std::vector<ObjectCallback*> released;
};

class KeptCallback : public ObjectCallback {
public:
    explicit KeptCallback(Keeper& keeper) : keeper(keeper) {}
    ObjectCallbackOwner* getCallbackOwner() override { return &keeper; }
    Keeper& keeper;
};

// root (0) -> Main (1) -> Band (2), with int parameters Gain (5) and Q (6) on Band.
class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = attachNew(&root, 1, "Main");
        band = attachNew(main, 2, "Band");
        gain = addParameter(band, 5, "Gain");
        q = addParameter(band, 6, "Q");
        root.events.clear();
    }

    ParameterBase* addParameter(ModelObject* object, std::uint16_t id, const std::string& name)
    {
        return addIntParameter(definitions, object, id, name, ParameterFlags::Default, 0);
    }
    void set(ParameterBase* parameter, double value) { parameter->setNumeric(value, internalCaller, true, false); }

    // Declared first, so the definitions outlive the parameters the tree deletes.
    IntDefinitions definitions;
    std::vector<std::string> log;
    RecordingRoot root;
    ModelObject* main = nullptr;
    ModelObject* band = nullptr;
    ParameterBase* gain = nullptr;
    ParameterBase* q = nullptr;
};

TEST_F(CallbackTest, KindZeroHearsTheSubtreeKindOneOnlyItsOwnParameter)
{
    LoggingCallback all("all", log);
    LoggingCallback gainOnly("gain", log, 1, 5);
    LoggingCallback above("above", log, 1, 5); // kind 1 on the parent: never its child's parameter
    band->addCallback(&all);
    band->addCallback(&gainOnly);
    main->addCallback(&above);
    LoggingCallback mainAll("main", log);
    main->addCallback(&mainAll);
    // Each registration was announced up the tree.
    EXPECT_EQ(root.events, (Events{"callbackStateChanged Band on", "callbackStateChanged Band on",
                                   "callbackStateChanged Main on", "callbackStateChanged Main on"}));
    root.events.clear();

    set(gain, 10);
    set(q, 20);
    set(gain, 10);
    EXPECT_EQ(log, (Events{"all parameter Band Gain changed", "gain parameter Band Gain changed",
                           "main parameter Band Gain changed", "all parameter Band Q changed",
                           "main parameter Band Q changed", "all parameter Band Gain same",
                           "gain parameter Band Gain same", "main parameter Band Gain same"}));
    // The changes still reach the root, once each.
    EXPECT_EQ(root.events.size(), 3u);
    EXPECT_EQ(band->getCallbackCount(), 2u);
}

TEST_F(CallbackTest, ACallbackRemovingItselfIsNeverCalledAgain)
{
    LoggingCallback first("first", log);
    auto leaving = std::make_unique<LoggingCallback>("leaving", log);
    LoggingCallback last("last", log);
    band->addCallback(&first);
    band->addCallback(leaving.get());
    band->addCallback(&last);
    root.events.clear();
    // It leaves from inside its own delivery; the delivery goes on with the next one.
    leaving->onParameter = [&] { band->removeCallback(leaving.get()); };
    first.onParameter = [&] { EXPECT_EQ(band->getCallbackCount(), 3u); };

    set(gain, 1);
    first.onParameter = nullptr;
    EXPECT_EQ(log, (Events{"first parameter Band Gain changed", "leaving parameter Band Gain changed",
                           "last parameter Band Gain changed"}));
    EXPECT_EQ(band->getCallbackCount(), 2u); // erased when the delivery ended
    // A pending remove of a registration that was live is not announced.
    EXPECT_TRUE(std::none_of(root.events.begin(), root.events.end(),
                             [](const std::string& e) { return e.rfind("callbackStateChanged", 0) == 0; }));
    log.clear();
    set(gain, 2);
    EXPECT_EQ(log, (Events{"first parameter Band Gain changed", "last parameter Band Gain changed"}));
    leaving.reset(); // leaving again when destroyed changes nothing
    EXPECT_EQ(band->getCallbackCount(), 2u);
}

TEST_F(CallbackTest, ACallbackRemovedBeforeItsTurnIsSkipped)
{
    LoggingCallback first("first", log);
    auto second = std::make_unique<LoggingCallback>("second", log);
    band->addCallback(&first);
    band->addCallback(second.get());
    first.onParameter = [&] { second.reset(); };
    set(gain, 1);
    EXPECT_EQ(log, (Events{"first parameter Band Gain changed"}));
}

TEST_F(CallbackTest, ACallbackAddedDuringADeliveryHearsOnlyTheNextOne)
{
    LoggingCallback adder("adder", log);
    LoggingCallback late("late", log);
    band->addCallback(&adder);
    adder.onParameter = [&] {
        if (late.getOwner())
            return;
        band->addCallback(&late);
        // Not yet live while the delivery runs.
        EXPECT_EQ(band->getCallbackCount(), 1u);
    };
    root.events.clear();
    set(gain, 1);
    EXPECT_EQ(log, (Events{"adder parameter Band Gain changed"}));
    // Announced when the object's delivery ended, before the change went up the tree.
    EXPECT_EQ(root.events, (Events{"callbackStateChanged Band on", "parameterChanged Band Gain changed"}));
    log.clear();
    set(gain, 2);
    EXPECT_EQ(log, (Events{"adder parameter Band Gain changed", "late parameter Band Gain changed"}));
}

TEST_F(CallbackTest, ARemovedPendingAddNeverBecomesLiveAndIsNeverAnnounced)
{
    LoggingCallback adder("adder", log);
    auto fleeting = std::make_unique<LoggingCallback>("fleeting", log);
    band->addCallback(&adder);
    adder.onParameter = [&] {
        if (fleeting) {
            band->addCallback(fleeting.get());
            fleeting.reset(); // its destructor removes it while still pending
        }
    };
    root.events.clear();
    set(gain, 1);
    set(gain, 2);
    EXPECT_EQ(log, (Events{"adder parameter Band Gain changed", "adder parameter Band Gain changed"}));
    EXPECT_EQ(band->getCallbackCount(), 1u);
    EXPECT_EQ(root.events, (Events{"parameterChanged Band Gain changed", "parameterChanged Band Gain changed"}));
}

TEST_F(CallbackTest, NestedDeliveriesDeferChangesToTheOutermost)
{
    LoggingCallback outer("outer", log, 1, 5);
    LoggingCallback late("late", log);
    band->addCallback(&outer);
    // The callback sets another parameter of the same object: a nested delivery.
    outer.onParameter = [&] {
        if (!late.getOwner())
            band->addCallback(&late);
        set(q, 50);
        EXPECT_EQ(band->getCallbackCount(), 1u); // the inner delivery ended, the outer did not
    };
    set(gain, 1);
    EXPECT_EQ(band->getCallbackCount(), 2u);
    EXPECT_EQ(log, (Events{"outer parameter Band Gain changed"}));
}

TEST_F(CallbackTest, DisabledCallbacksAreSkippedAndTheirStateIsRelayed)
{
    LoggingCallback listener("listener", log);
    band->addCallback(&listener);
    root.events.clear();
    listener.setEnabled(false);
    set(gain, 3);
    EXPECT_TRUE(log.empty());
    listener.setEnabled(true);
    set(gain, 4);
    EXPECT_EQ(log, (Events{"listener parameter Band Gain changed"}));
    EXPECT_EQ(root.events, (Events{"callbackStateChanged Band off", "parameterChanged Band Gain changed",
                                   "callbackStateChanged Band on", "parameterChanged Band Gain changed"}));
    EXPECT_EQ(band->getCallbackCount(), 1u); // still registered while disabled
}

TEST_F(CallbackTest, ACallbackRegistersWithOneObjectOnly)
{
    LoggingCallback listener("listener", log);
    band->addCallback(&listener);
    EXPECT_EQ(thrownText([&] { band->addCallback(&listener); }), "Callback already part of a OstraObject");
    EXPECT_EQ(thrownText([&] { main->addCallback(&listener); }), "Callback already part of a OstraObject");
    EXPECT_EQ(listener.getOwner(), band);
    EXPECT_EQ(main->getCallbackCount(), 0u);
    set(gain, 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(CallbackTest, AThrowingCallbackEndsTheDeliveryAndStillAppliesPendingChanges)
{
    LoggingCallback thrower("thrower", log);
    LoggingCallback after("after", log);
    LoggingCallback late("late", log);
    band->addCallback(&thrower);
    band->addCallback(&after);
    thrower.onParameter = [&] {
        band->addCallback(&late);
        throw VeyraException("listener failed");
    };
    EXPECT_THROW(set(gain, 1), VeyraException);
    EXPECT_EQ(log, (Events{"thrower parameter Band Gain changed"}));
    EXPECT_EQ(band->getCallbackCount(), 3u);
    thrower.onParameter = nullptr;
    log.clear();
    set(gain, 2);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(CallbackTest, EveryEventReachesTheObjectsCallbacksThenTheAncestors)
{
    LoggingCallback own("band", log);
    LoggingCallback parent("main", log);
    band->addCallback(&own);
    main->addCallback(&parent);
    band->addAttribute(new Attribute<int>(12, "Bands", 1, 16, 4, nullptr));
    int payload = 0;

    band->setAttribute(12, AnyValue(6), internalCaller);
    gain->setAttribute(ParameterAttribute::Name, AnyValue(MString("Level")), internalCaller);
    band->sendObjectNotice(3, &payload);
    EXPECT_TRUE(band->commandNotice(4, 0, &payload));
    EXPECT_EQ(log, (Events{"band attribute Band Bands", "main attribute Band Bands", "band state Band Level 1",
                           "main state Band Level 1", "band notice Band 3", "main notice Band 3", "band command Band 4",
                           "main command Band 4"}));

    // A new child is announced to the callbacks of its parent.
    log.clear();
    attachNew(band, 7, "Shelf");
    EXPECT_EQ(log, (Events{"band added Band Shelf 0"}));

    // Without a parent a command notice still reaches the callbacks, then fails.
    auto loose = makeObject(9, "Loose");
    LoggingCallback alone("alone", log);
    loose->addCallback(&alone);
    log.clear();
    EXPECT_EQ(thrownText([&] { loose->commandNotice(5, 0, &payload); }), "PO parent not set.");
    EXPECT_EQ(log, (Events{"alone command Loose 5"}));
}

TEST_F(CallbackTest, AnObjectGoingFirstHandsItsCallbacksBack)
{
    Keeper keeper;
    KeptCallback kept(keeper);
    auto orphan = std::make_unique<LoggingCallback>("orphan", log);
    ModelObject* shelf = attachNew(band, 7, "Shelf");
    shelf->addCallback(&kept);
    shelf->addCallback(orphan.get());
    band->removeObject(7);
    EXPECT_EQ(keeper.released, (std::vector<ObjectCallback*>{&kept}));
    // Neither callback refers to the object any more: destroying them touches nothing.
    EXPECT_EQ(kept.getOwner(), nullptr);
    EXPECT_EQ(orphan->getOwner(), nullptr);
    orphan.reset();
}

TEST(ObjectCallback, DefaultsOfTheBase)
{
    ObjectCallback callback;
    std::string text;
    callback.describe(text);
    EXPECT_EQ(text, "Callback");
    EXPECT_EQ(callback.getKind(), 0u);
    EXPECT_EQ(callback.getParameterId(), 0);
    EXPECT_EQ(callback.getCallbackOwner(), nullptr);
    EXPECT_TRUE(callback.isEnabled());
    callback.setEnabled(false); // no owner to tell
    EXPECT_FALSE(callback.isEnabled());
}

} // namespace
} // namespace ModelObjectTest
