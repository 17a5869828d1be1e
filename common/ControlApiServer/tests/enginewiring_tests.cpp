// The engine and the service are built over what they are handed: each engine over its own model
// slot, leaving the bus when it goes; the process-wide pair is the server's.
#include "parameterfixtures.h"

#include "parameters/parameterservice.h"
#include "parameters/parametersubscriptionengine.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ParameterTest;

namespace {

// Both fixture tests build a further engine next to the one the fixture supplies, so two engines
// share one source registry, one server and one bus, and differ in the model slot they were given.
class EngineWiringTest : public ParameterFixture {};

TEST_F(EngineWiringTest, EachEngineFollowsTheModelInItsOwnSlot)
{
    // A second model in a second slot, holding the fixture's device under other values.
    std::unique_ptr<IModelInterface> otherSlot = std::make_unique<ControlApiTest::MemoryModel>();
    // The slot keeps ownership. This raw pointer gives access to the test model's own members,
    // such as subscribeCalls, and is valid only while otherSlot holds the same object.
    auto* other = static_cast<ControlApiTest::MemoryModel*>(otherSlot.get());
    other->AddDevice(device, "speaker-other", {{"/gain", "4"}});
    // Declared after otherSlot, so it is destroyed before it. Locals go in reverse order: the
    // service first, then the engine it refers to, then the model both of them use.
    ParameterSubscriptionEngine otherEngine(ParameterSourceRegistry::GetInstance(), otherSlot,
                                            ControlApiServer::GetInstance(), InternalEventBus::GetInstance());
    ParameterService otherService(ParameterSourceRegistry::GetInstance(), otherEngine, otherSlot);

    // Both listeners ask for the same device, path and type. Nothing but the slot behind each
    // engine can make their values differ.
    RecordingListener mine(device, "/gain", "number"), theirs(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&mine));
    ASSERT_TRUE(otherEngine.AddSubscription(&theirs));
    EXPECT_EQ(mine.Values(), std::vector<std::string>{"-3.500000"});
    EXPECT_EQ(theirs.Values(), std::vector<std::string>{"4.000000"});
    // One call on each model shows that neither engine subscribed through the other's slot.
    EXPECT_EQ(model->subscribeCalls, 1);
    EXPECT_EQ(other->subscribeCalls, 1);

    // The new value is checked straight after this call with no wait, so the change has to reach
    // the listener before SetParameter returns. The text "5" arrives as "5.000000" because the
    // listener asked for a number.
    other->SetParameter(device, "/gain", "5", "number");
    EXPECT_EQ(theirs.Values().back(), "5.000000");
    EXPECT_EQ(mine.Values().size(), 1u);
    EXPECT_EQ(otherService.GetParameter(device, "/gain", "number").value, "5.000000");
    EXPECT_EQ(Service().GetParameter(device, "/gain", "number").value, "-3.500000");
    // Neither is the server's own engine.
    EXPECT_EQ(ControlApiServer::GetInstance().GetSubscriptionEngine().RecordCount(Q(device)), 0);

    // The listeners are locals handed over by address, so they are taken out before they go out of
    // scope. With its last listener gone, each model must be back at 0 subscriptions for the
    // device.
    EXPECT_TRUE(otherEngine.RemoveSubscription(&theirs));
    EXPECT_TRUE(Engine().RemoveSubscription(&mine));
    EXPECT_EQ(other->SubscriptionCount(device), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

TEST_F(EngineWiringTest, AnEngineThatGoesLeavesTheBus)
{
    InternalEventBus& bus = InternalEventBus::GetInstance();
    // Counts are taken relative to this point because the bus belongs to the whole process and
    // other engines may already be registered on it.
    const int deleted = bus.ReceiverCount(InternalEventType::DeviceDeleted);
    const int parameters = bus.ReceiverCount(InternalEventType::ParameterDeleted);
    // Created outside the block so that it outlives the engine, which is destroyed while still
    // subscribed to it.
    auto listener = std::make_unique<RecordingListener>(device, "/gain", "number");
    {
        ParameterSubscriptionEngine passing(ParameterSourceRegistry::GetInstance(), slot,
                                            ControlApiServer::GetInstance(), bus);
        EXPECT_EQ(bus.ReceiverCount(InternalEventType::DeviceDeleted), deleted + 1);
        EXPECT_EQ(bus.ReceiverCount(InternalEventType::ParameterDeleted), parameters + 1);
        // Deliberately not removed again: the engine has to leave the bus even when it goes with a
        // live record.
        ASSERT_TRUE(passing.AddSubscription(listener.get()));
        EXPECT_EQ(passing.RecordCount(Q(device)), 1);
    }
    EXPECT_EQ(bus.ReceiverCount(InternalEventType::DeviceDeleted), deleted);
    EXPECT_EQ(bus.ReceiverCount(InternalEventType::ParameterDeleted), parameters);
    // Events after it went reach the engines that are still there only.
    bus.Publish(DeviceDeletedEvent(Q(device)));
    // With the counts back at their start, both kinds are now really published. A registration
    // left behind would make the bus call into a destroyed engine here.
    bus.Publish(ParameterDeletedEvent(ParameterIdentifier(Q(device), Q(device), "/gain", "number")));
    EXPECT_EQ(Engine().RecordCount(Q(device)), 0);
}

TEST(ServerServicesTest, TheProcessWideEngineAndServiceAreTheServersOwn)
{
    // The checks below compare addresses, so a second instance with equal contents would not pass.
    ControlApiServer& server = ControlApiServer::GetInstance();
    EXPECT_EQ(&ParameterSubscriptionEngine::GetInstance(), &server.GetSubscriptionEngine());
    EXPECT_EQ(&ParameterService::GetInstance(), &server.GetParameterService());
}

} // namespace
