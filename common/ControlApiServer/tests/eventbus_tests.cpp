// The internal event bus: synchronous delivery by kind, in registration order.
#include "internaleventbus.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Kinds of these tests only, far from the program's own, so the process-wide bus can be shared.
class TestEvent : public InternalEvent {
public:
    TestEvent(int kind, std::string text) : kind(kind), text(std::move(text)) {}
    int GetType() const override { return kind; }
    int kind;
    std::string text;
};

class Recorder : public InternalEventHandler {
public:
    explicit Recorder(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void HandleEvent(const InternalEvent& event) override
    {
        // The cast is unchecked, so a Recorder may be registered only for kinds that are published
        // as TestEvent. An entry reads "first:a" for receiver "first" and text "a".
        log.push_back(name + ":" + static_cast<const TestEvent&>(event).text);
        // The entry is logged before the hook runs, so it is there even when the hook throws. An
        // unset hook has to be skipped, since calling an empty std::function throws.
        if (onEvent)
            onEvent();
    }
    std::string name;
    // A reference, so several recorders can write to one log and the order between them shows. The
    // log must outlive them.
    std::vector<std::string>& log;
    std::function<void()> onEvent;
};

// Receivers that live as long as the process register once per process.
struct Scenario {
    // Stays the first member: the recorders below bind to it, and members are built in this order
    // and destroyed in reverse.
    std::vector<std::string> log;
    Recorder first{"first", log};
    Recorder second{"second", log};
    Recorder late{"late", log};
};

TEST(InternalEventBusTest, DeliversByKindInRegistrationOrderAndTwiceWhenRegisteredTwice)
{
    // Static because the bus keeps the receivers' addresses after the test returns.
    static Scenario s;
    // When the tests are repeated in one process the registrations are still in place. Registering
    // again would double the expected entries.
    static std::once_flag once;
    auto& bus = InternalEventBus::GetInstance();
    s.log.clear();
    bus.Publish(TestEvent(1001, "before")); // nothing registered for it yet in the first run
    std::call_once(once, [&] {
        bus.Register(1001, &s.first);
        bus.Register(1001, &s.second);
        bus.Register(1001, &s.first);
        bus.Register(1002, &s.second);
    });
    // In a repeated run "before" was delivered to the receivers, so the log is emptied again
    // before the part that is checked.
    s.log.clear();
    bus.Publish(TestEvent(1001, "a"));
    bus.Publish(TestEvent(1002, "b"));
    bus.Publish(TestEvent(1003, "nobody"));
    // Kind 1001 gives three entries, with "first" at both of its positions around "second". Kind
    // 1002 reaches "second" alone, and 1003 adds nothing.
    EXPECT_EQ(s.log, (std::vector<std::string>{"first:a", "second:a", "first:a", "second:b"}));
}

TEST(InternalEventBusTest, AnEventBeforeAnyReceiverHasNoEffect)
{
    static Scenario s;
    InternalEventBus::GetInstance().Publish(TestEvent(1010, "lost"));
    EXPECT_TRUE(s.log.empty());
}

TEST(InternalEventBusTest, AReceiverRegisteredDuringDeliveryHearsFromTheNextEvent)
{
    static Scenario s;
    static std::once_flag once;
    auto& bus = InternalEventBus::GetInstance();
    std::call_once(once, [&] {
        // Runs inside Publish, so the bus must accept a registration while it is delivering the
        // same kind. The flag keeps the second event from adding "late" again.
        s.first.onEvent = [&] {
            static bool added = false;
            if (!added) {
                added = true;
                bus.Register(1020, &s.late);
            }
        };
        bus.Register(1020, &s.first);
    });
    s.log.clear();
    bus.Publish(TestEvent(1020, "one"));
    bus.Publish(TestEvent(1020, "two"));
    // In a repeated run "late" is already registered for "one" too.
    ASSERT_GE(s.log.size(), 3u);
    // The first run logs first:one, first:two, late:two, which is three entries. A repeated run
    // logs four, with late:one in second place. The first and last entries are the same in both.
    EXPECT_EQ(s.log.front(), "first:one");
    EXPECT_EQ(s.log.back(), "late:two");
}

TEST(InternalEventBusTest, AThrowingReceiverStopsTheDeliveryAndReachesThePublisher)
{
    static Scenario s;
    static std::once_flag once;
    auto& bus = InternalEventBus::GetInstance();
    std::call_once(once, [&] {
        // The recorder logs before it throws, which is why "first:x" is still expected below.
        s.first.onEvent = [] { throw std::runtime_error("receiver failed"); };
        bus.Register(1030, &s.first);
        bus.Register(1030, &s.second);
    });
    s.log.clear();
    EXPECT_THROW(bus.Publish(TestEvent(1030, "x")), std::runtime_error);
    // "second" is registered after "first", so its missing entry shows that delivery ended at the
    // exception.
    EXPECT_EQ(s.log, std::vector<std::string>{"first:x"});
}

TEST(InternalEventBusTest, AReceiverThatLeavesIsNoLongerCalledAndTheOthersStay)
{
    // Fresh receivers each run: the one that leaves takes all its registrations with it.
    auto& bus = InternalEventBus::GetInstance();
    std::vector<std::string> log;
    // These are locals, so both must be unregistered before the test ends, or the bus would keep
    // pointers to destroyed objects.
    Recorder leaving("leaving", log), staying("staying", log);
    const int before = bus.ReceiverCount(1040);
    bus.Register(1040, &leaving);
    bus.Register(1040, &staying);
    bus.Register(1040, &leaving);
    bus.Register(1041, &leaving);
    bus.Publish(TestEvent(1040, "a"));
    EXPECT_EQ(log, (std::vector<std::string>{"leaving:a", "staying:a", "leaving:a"}));
    // One call by address removes both registrations for 1040 and the one for 1041.
    bus.Unregister(&leaving);
    log.clear();
    bus.Publish(TestEvent(1040, "b"));
    bus.Publish(TestEvent(1041, "c"));
    EXPECT_EQ(log, std::vector<std::string>{"staying:b"});
    EXPECT_EQ(bus.ReceiverCount(1040), before + 1);
    bus.Unregister(&staying);
    bus.Unregister(&staying); // a second time changes nothing
    EXPECT_EQ(bus.ReceiverCount(1040), before);
    EXPECT_EQ(bus.ReceiverCount(1041), 0);
}

TEST(InternalEventBusTest, EventsCarryTheirPayload)
{
    const ParameterIdentifier id("dev", "guid", "/a/b", "string");
    // The key is built from the device, path and type. The second argument, "guid", does not
    // appear in it.
    EXPECT_EQ(id.key, "dev:/a/b:string");
    EXPECT_EQ(ParameterDeletedEvent(id).GetParameter(), id);
    EXPECT_EQ(ParameterDeletedEvent(id).GetType(), InternalEventType::ParameterDeleted);
    EXPECT_EQ(DeviceCreatedEvent("g1").GetGuid(), "g1");
    EXPECT_EQ(DeviceCreatedEvent("g1").GetType(), InternalEventType::DeviceCreated);
    EXPECT_EQ(DeviceDeletedEvent("g2").GetGuid(), "g2");
    EXPECT_EQ(DeviceDeletedEvent("g2").GetType(), InternalEventType::DeviceDeleted);
}

} // namespace
