#include "messages/get_set_messages.h"
#include "services/service_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Quenta;

namespace {

struct Event {
    int value = 0;
};

class Recorder : public ISignalObserver<Event> {
public:
    Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnSignal(Event& event) override
    {
        log_.push_back(name_ + ":" + std::to_string(event.value));
        ++event.value;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The smallest service: one word, its signal, its message class.
class IWordService : public IServiceBase {};
class WordService : public IServiceBaseImpl<IWordService>, public IGiveMessageMapToMessageReceiver {
public:
    WordService()
    {
        MapWord("get", signal, [] { return std::make_unique<MultiGetValue>(true); });
    }
    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override { GiveMapTo(receiver); }
    MessageSignal signal;
};

class Combined : public ICombineMessageSignalMaps {
public:
    void CombineMessageSignalMap(const MessageMapEntry& entry) override { CombineEntry(map, entry); }
    MessageMap map;
};

} // namespace

TEST(ObserverSignalTest, ObserversRunInConnectionOrderUntilDisconnected)
{
    std::vector<std::string> log;
    Recorder first(log, "first"), second(log, "second");
    ObserverSignal<Event> signal;
    const auto a = signal.ConnectObserver(&first);
    const auto b = signal.ConnectObserver(&second);
    const auto plain = signal.Connect([&](Event& e) { log.push_back("plain:" + std::to_string(e.value)); });
    EXPECT_FALSE(signal.ConnectObserver(nullptr).connected());
    Event event;
    signal.Emit(event);
    EXPECT_EQ(log, (std::vector<std::string>{"first:0", "second:1", "plain:2"}));
    EXPECT_EQ(event.value, 2); // observers see and change the one value

    signal.DisconnectObserver(a);
    EXPECT_FALSE(a.connected());
    {
        ObserverConnection<Event> scoped(signal, &first);
        EXPECT_TRUE(scoped.Connected());
        EXPECT_EQ(signal.SlotCount(), 3u);
    }
    EXPECT_EQ(signal.SlotCount(), 2u); // gone with its owner
    log.clear();
    signal.Emit(event);
    EXPECT_EQ(log, (std::vector<std::string>{"second:2", "plain:3"}));
    plain.disconnect();
    signal.DisconnectObserver(b);
    EXPECT_EQ(signal.SlotCount(), 0u);
}

TEST(ServiceBaseTest, HandlersAttachToMappedWordsOnly)
{
    WordService service;
    int calls = 0;
    const auto exact = service.ConnectMessageHandler("get", [&](MessageSignalData&) { ++calls; });
    const auto reply = service.ConnectMessageHandler("@GET", [&](MessageSignalData&) { calls += 10; });
    service.AddMessageHandler("Get", [&](MessageSignalData&) { calls += 100; });
    const auto unmapped = service.ConnectMessageHandler("set", [&](MessageSignalData&) { calls += 1000; });
    EXPECT_TRUE(exact.connected());
    EXPECT_TRUE(reply.connected());
    EXPECT_FALSE(unmapped.connected());

    // The driver's side: the maps combined, the first service to give a word keeps it.
    WordService other;
    Combined driver;
    service.GiveMessageMap(&driver);
    other.GiveMessageMap(&driver);
    other.GiveMessageMap(nullptr);
    EXPECT_EQ(driver.map.Find("get").Signal(), &service.signal);

    MessageSignalData record(nullptr, nullptr, true, "", driver.map.Find("get").Creator()());
    EXPECT_TRUE(EmitToService(driver.map, record));
    EXPECT_EQ(calls, 111);
    MessageSignalData unknown(nullptr, nullptr, true, "", std::make_unique<MultiSetValue>(true));
    EXPECT_FALSE(EmitToService(driver.map, unknown));
    MessageSignalData empty(nullptr, nullptr, true, "", nullptr);
    EXPECT_FALSE(EmitToService(driver.map, empty));
    EXPECT_EQ(calls, 111);
}

TEST(ServiceBaseTest, ConnectionTagIsTheLastFourHexDigits)
{
    EXPECT_EQ(ConnectionTag(reinterpret_cast<void*>(0x12345678abcdULL)), "ABCD");
    EXPECT_EQ(ConnectionTag(reinterpret_cast<void*>(0xfULL)), "000F");
    EXPECT_EQ(ConnectionTag(nullptr), "0000");
}
