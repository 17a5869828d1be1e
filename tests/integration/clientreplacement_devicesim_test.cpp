// Pages whose connections drop and come back, over and over, each time subscribing meters of the
// venue's loudspeakers again while they move: simulated loudspeakers on loopback, found and
// connected by the model control facade, each paired with a loudspeaker of the model and online
// (its meters polled), the facade in the control API server's model slot, the "PARAMETER" topic
// as at start-up. A dropped connection leaves nothing behind (no client, subject, observer, engine
// record or waiting push), and the heap in use after the last replacement is where it was after
// the first ones. Each case proves one of these at the size that shows it: what a page of 4,000
// subscriptions keeps, dropped while pushes wait in its batch and its socket; and what any page
// keeps, over a thousand and more pages of a few subscriptions, several at once.
#include "topichandlers/paramsubscriptions.h"

#include "serveronsimulator.h"
#include "t4classfiles.h"

#include "controlapi/client.h"
#include "controlapi/clientmanager.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "devicesim/modelstorage.h"
#include "devicesim/simulateddevice.h"
#include "logging/HLogger.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep a heap of their own and run many times slower: fewer rounds, the same checks
// of what is kept, no figure of the heap.
constexpr int LargePages = 8;
constexpr int SmallPages = 200;
constexpr int SettlingPages = 0;
constexpr int LargeSettlingPages = 0;
constexpr bool MeasureHeap = false;
#else
constexpr int LargePages = 20;
constexpr int SmallPages = 1480;
// What the program keeps by design (its log stores, caches) grows with the first pages it serves
// until it reaches its bounds, some 300 KB over the first 500: these pages come before the heap
// is first counted.
constexpr int SettlingPages = 480;
// Enough of them for pages of 4,000 subscriptions, whose bound is counted over a few pages.
constexpr int LargeSettlingPages = 240;
constexpr bool MeasureHeap = true;
#endif
constexpr int Loudspeakers = 10;
constexpr int Subscriptions = 4000;
// Pages of a few subscriptions (meters, which move), several connected at once: as many as the
// server lets one peer's handshakes wait at a time.
constexpr int SmallSubscriptions = 4;
constexpr int AtOnce = 8;
// Pages of 4,000 subscriptions after which the heap is first counted.
constexpr int LargeWarmUp = 4;

// Bytes in use on the heap, in every arena and in mapped blocks.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap in use once what is passing through has passed: the meters keep moving, and their values
// on their way through the bridge and the server come and go; the least of a few counts over a
// tenth of a second.
std::size_t SettledHeapInUse()
{
    std::size_t least = HeapInUse();
    for (int i = 0; i < 10; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        WaitForQt([&] { return std::chrono::steady_clock::now() >= until; });
        least = std::min(least, HeapInUse());
    }
    return least;
}

// What the process holds in memory (its resident set), in bytes.
std::size_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

class ReplacedPages : public FacadeTest::ServerOnSimulatorFixture {
protected:
    ReplacedPages() : ServerOnSimulatorFixture("clientreplacement_devicesim_tests", Loudspeakers) { meterRateHz = 20; }
    void SetUp() override
    {
        // The program's logger runs: its lines are written (to no output here), not kept queued.
        TavrinShared::HLogger::Start("clientreplacement", false, false, false, TavrinShared::Severity::Debug, 7, 100);
        ServerOnSimulatorFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
        ASSERT_NO_FATAL_FAILURE(PairEveryLoudspeaker());
        subscriptions = PageSubscriptions();
        ASSERT_EQ(subscriptions.size(), Subscriptions);
    }

    // Each loudspeaker of the venue as the page has it: a model loudspeaker paired with a simulated
    // one on loopback and online, its meters polled.
    void PairEveryLoudspeaker()
    {
        facade->SetModelStorageRoot((folder / "models").string());
        for (std::size_t d = 0; d < devices.size(); ++d) {
            const std::string model = "{model-" + std::to_string(d) + "}";
            ASSERT_TRUE(facade->AddSimulatedDevice(
                "Model " + std::to_string(d), model,
                std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
                DeviceSimTest::ClassFiles(), simulator->Device(d)->Storage().MeterPaths(), {}));
            ASSERT_TRUE(facade->MatchDevice(model, devices[d].guid, true)) << d;
            ASSERT_TRUE(facade->GoOnline(model, false, 50, 2000, false, 1)) << d;
            models.push_back(model);
        }
    }

    // Every meter of every loudspeaker and the values a page shows beside them (group gains and
    // delays, EQ bands), in as many formats as it takes to make the count; the meters of every
    // loudspeaker come first.
    QJsonArray PageSubscriptions()
    {
        std::vector<std::string> shown = simulator->Device(0)->Storage().MeterPaths();
        for (int group = 1; group <= 50; ++group) {
            shown.push_back("/Audio/User/Gain/Group " + std::to_string(group) + "/Actual Level");
            shown.push_back("/Audio/User/Delay/Group " + std::to_string(group) + "/Actual ms");
        }
        for (int band = 0; band < 32; ++band)
            for (const char* field : {"Gain", "Frequency", "Active", "Filter", "Q"})
                shown.push_back("/Audio/User/PEQ/Band " + std::to_string(band) + "/" + field);
        std::erase_if(
            shown, [this](const std::string& path) { return !simulator->Device(0)->Storage().IsModelParameter(path); });
        QJsonArray list;
        for (const char* format : {"number", "string", "norm"})
            for (const std::string& path : shown)
                for (const std::string& model : models) {
                    if (list.size() == Subscriptions)
                        return list;
                    list.append(QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", QString::fromStdString(model)},
                                                                   {"path", QString::fromStdString(path)}}},
                                            {"format", format}});
                }
        return list;
    }

    // Read on the processing thread, where the handler and the engine keep their tables.
    template <class T>
    T OnProcessing(std::function<T()> read)
    {
        T value{};
        std::atomic<bool> done{false};
        ControlApiServer::GetInstance().PostToProcessingThread([&] {
            value = read();
            done = true;
        });
        EXPECT_TRUE(WaitForQt([&] { return done.load(); }, std::chrono::seconds(60)));
        return value;
    }
    std::size_t Subjects()
    {
        return OnProcessing<std::size_t>([] { return ParamHandler::GetSubscriptions().ParameterInfoCount(); });
    }
    // The subjects and the engine's records, read in one visit.
    std::pair<std::size_t, int> SubjectsAndEngineRecords()
    {
        return OnProcessing<std::pair<std::size_t, int>>([this] {
            int records = 0;
            for (const std::string& model : models)
                records += ParameterSubscriptionEngine::GetInstance().RecordCount(QString::fromStdString(model));
            return std::make_pair(ParamHandler::GetSubscriptions().ParameterInfoCount(), records);
        });
    }

    // `pages` pages connect at once, each subscribing `each` values (page p the p-th share of the
    // list, so no two share one); once all are in and, when asked, two meter ticks have passed, all
    // are dropped: the connections end without a close handshake. Nothing of theirs stays: no
    // client, subject or engine record.
    void ReplacePages(int pages, int each, bool waitForMeterTicks, int round)
    {
        ASSERT_LE(pages * each, Subscriptions);
        std::vector<std::unique_ptr<TestClient>> open;
        for (int p = 0; p < pages; ++p) {
            open.push_back(std::make_unique<TestClient>());
            open.back()->socket.open(ControlApiTest::ControlApiUrl(serverPort, open.back()->secret));
        }
        ASSERT_TRUE(WaitForQt(
            [&] {
                return std::all_of(open.begin(), open.end(),
                                   [](const auto& page) { return !page->frames.isEmpty() || page->closed; });
            },
            std::chrono::seconds(20)))
            << "not every page was greeted, round " << round;
        const QString probe = "p" + QString::number(round);
        for (int p = 0; p < pages; ++p) {
            TestClient& page = *open[p];
            ASSERT_FALSE(page.frames.isEmpty()) << "a page was refused, round " << round;
            page.id = ControlApiTest::ParseObject(page.frames.first()).value("connectionId").toString();
            ASSERT_FALSE(page.id.isEmpty()) << round;
            QJsonArray share;
            for (int i = 0; i < each; ++i)
                share.append(subscriptions[p * each + i]);
            page.Send(page.Request("PARAMETER", "s" + QString::number(round),
                                   {{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", share}}));
            // Subscriptions are not answered: the answer to a request sent after them says they are in.
            page.Send(page.Request("PARAMETER", probe, {{"command", "PROBE"}}));
        }
        const auto answered = [&probe](const TestClient& page) {
            for (const QJsonObject& message : page.Messages())
                if (message.value("commandId") == probe)
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitForQt(
            [&] { return std::all_of(open.begin(), open.end(), [&](const auto& page) { return answered(*page); }); },
            std::chrono::seconds(20)))
            << "not every page's probe was answered, round " << round;
        std::size_t seen = 0;
        const std::size_t wanted = static_cast<std::size_t>(pages * each);
        WaitForQt([&] { return (seen = Subjects()) == wanted; }, std::chrono::seconds(20));
        ASSERT_EQ(seen, wanted) << round;
        if (waitForMeterTicks) {
            // The meters move while it is subscribed: pushes wait in its batch and its socket.
            const std::uint64_t ticks = simulator->MeterTicks();
            ASSERT_TRUE(WaitForQt([&] { return simulator->MeterTicks() >= ticks + 2; }, std::chrono::seconds(20)));
        }
        ClientManager& clients = ControlApiServer::GetInstance().GetClientManager();
        std::vector<std::weak_ptr<Client>> dropped;
        for (const auto& page : open) {
            dropped.push_back(clients.GetClient(page->id.toStdString()));
            ASSERT_FALSE(dropped.back().expired()) << round;
        }

        // Dropped: the connections end without a close handshake.
        for (const auto& page : open)
            page->socket.abort();
        open.clear();
        ASSERT_TRUE(WaitForQt(
            [&] {
                return clients.ClientCount() == 0 &&
                       std::all_of(dropped.begin(), dropped.end(), [](const auto& client) { return client.expired(); });
            },
            std::chrono::seconds(60)))
            << "a dropped page's client is still held, round " << round;
        std::pair<std::size_t, int> left;
        WaitForQt([&] { return (left = SubjectsAndEngineRecords()) == std::make_pair(std::size_t{0}, 0); },
                  std::chrono::seconds(60));
        ASSERT_EQ(left.first, 0u) << "the dropped pages' subjects are still kept, round " << round;
        ASSERT_EQ(left.second, 0) << "the dropped pages' engine records are still kept, round " << round;
    }

    // Pages of a few subscriptions, `AtOnce` at a time, until `count` were served.
    void ReplaceSmallPages(int count, int& round)
    {
        for (int served = 0; served < count; served += AtOnce)
            ASSERT_NO_FATAL_FAILURE(ReplacePages(AtOnce, SmallSubscriptions, false, ++round));
    }

    std::vector<std::string> models;
    QJsonArray subscriptions;
};

// A page of 4,000 subscriptions, dropped while the meters move, keeps nothing: a few bytes kept per
// subscription would show in the heap as tens of kilobytes a page.
TEST_F(ReplacedPages, PagesOfFourThousandSubscriptionsDroppedWhileTheMetersMoveLeaveNothingBehind)
{
    int round = 0;
    ASSERT_NO_FATAL_FAILURE(ReplaceSmallPages(LargeSettlingPages, round));
    std::size_t heapAfterWarmUp = 0;
    for (int page = 1; page <= LargePages; ++page) {
        ASSERT_NO_FATAL_FAILURE(ReplacePages(1, Subscriptions, true, ++round));
        if (page == LargeWarmUp)
            heapAfterWarmUp = SettledHeapInUse();
    }
    if (MeasureHeap) {
        const std::size_t heapAtEnd = SettledHeapInUse();
        std::printf("heap in use after %d pages of %d subscriptions: %zu bytes, after %d: %zu\n", LargeWarmUp,
                    Subscriptions, heapAfterWarmUp, LargePages, heapAtEnd);
        // Four bytes kept per subscription would show here as a quarter of a megabyte; the heap's
        // own drift over these pages is some 50 to 90 KB.
        EXPECT_LT(heapAtEnd, heapAfterWarmUp + 192 * 1024)
            << "in use after " << LargeWarmUp << " pages: " << heapAfterWarmUp << " bytes; after " << LargePages << ": "
            << heapAtEnd;
    }
}

// Any page keeps nothing once dropped, however many come and go: a kilobyte kept per dropped page
// would show in the heap as a megabyte, a quarter of one as the bound.
TEST_F(ReplacedPages, AThousandDroppedAndReplacedPagesLeaveNothingBehind)
{
    int round = 0;
    ASSERT_NO_FATAL_FAILURE(ReplaceSmallPages(SettlingPages, round));
    const std::size_t heapAfterWarmUp = SettledHeapInUse();
    const std::size_t residentAfterWarmUp = ResidentBytes();
    ASSERT_NO_FATAL_FAILURE(ReplaceSmallPages(SmallPages - SettlingPages, round));
    if (MeasureHeap) {
        const std::size_t heapAtEnd = SettledHeapInUse();
        const std::size_t residentAtEnd = ResidentBytes();
        // What the process holds, for the record: the allocator's count is what is asserted.
        std::printf("heap in use after %d pages: %zu bytes, after %d: %zu; resident %zu then %zu\n", SettlingPages,
                    heapAfterWarmUp, SmallPages, heapAtEnd, residentAfterWarmUp, residentAtEnd);
        EXPECT_LT(heapAtEnd, heapAfterWarmUp + 256 * 1024)
            << "in use after " << SettlingPages << " pages: " << heapAfterWarmUp << " bytes; after " << SmallPages
            << ": " << heapAtEnd;
    }
}

} // namespace
