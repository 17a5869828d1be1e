// A page whose connection drops and comes back, over and over, each time subscribing every meter of
// the venue's loudspeakers again while they move: simulated loudspeakers on loopback, found and
// connected by the model control facade, each paired with a loudspeaker of the model and online
// (its meters polled), the facade in the control API server's model slot, the "PARAMETER" topic
// as at start-up. A dropped connection leaves nothing behind (no client, subject,
// observer, engine record or waiting push), and the heap in use after the last replacement is
// where it was after the first ones.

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

#include <malloc.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep a heap of their own and run many times slower: fewer rounds, the same checks
// of what is kept, no figure of the heap.
constexpr int Replacements = 30;
constexpr bool MeasureHeap = false;
#else
constexpr int Replacements = 1000;
constexpr bool MeasureHeap = true;
#endif
constexpr int WarmUp = 20;
constexpr int Loudspeakers = 10;
constexpr int Subscriptions = 4000;

// Bytes in use on the heap, in every arena and in mapped blocks.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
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
    // delays, EQ bands), in as many formats as it takes to make the count.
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
            for (const std::string& model : models)
                for (const std::string& path : shown) {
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
    int EngineRecords()
    {
        return OnProcessing<int>([this] {
            int records = 0;
            for (const std::string& model : models)
                records += ParameterSubscriptionEngine::GetInstance().RecordCount(QString::fromStdString(model));
            return records;
        });
    }

    std::vector<std::string> models;
};

TEST_F(ReplacedPages, AThousandDroppedAndReplacedPagesLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    ASSERT_NO_FATAL_FAILURE(PairEveryLoudspeaker());
    const QJsonArray subscriptions = PageSubscriptions();
    ASSERT_EQ(subscriptions.size(), Subscriptions);
    ClientManager& clients = ControlApiServer::GetInstance().GetClientManager();

    std::size_t heapAfterWarmUp = 0;
    std::size_t residentAfterWarmUp = 0;
    for (int round = 1; round <= Replacements; ++round) {
        auto page = std::make_unique<TestClient>();
        ASSERT_TRUE(page->Connect(serverPort)) << round;
        // Subscriptions are not answered: the answer to a request sent after them says they are in.
        page->Send(page->Request("PARAMETER", "s" + QString::number(round),
                                 {{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", subscriptions}}));
        ASSERT_FALSE(
            FacadeTest::AskPage(*page, "PARAMETER", "p" + QString::number(round), {{"command", "PROBE"}}).isEmpty())
            << round;
        std::size_t seen = 0;
        WaitForQt([&] { return (seen = Subjects()) == static_cast<std::size_t>(Subscriptions); },
                  std::chrono::seconds(20));
        ASSERT_EQ(seen, static_cast<std::size_t>(Subscriptions)) << round;
        // The meters move while it is subscribed: pushes wait in its batch and its socket.
        const std::uint64_t ticks = simulator->MeterTicks();
        ASSERT_TRUE(WaitForQt([&] { return simulator->MeterTicks() >= ticks + 2; }, std::chrono::seconds(20)));
        std::weak_ptr<Client> dropped = clients.GetClient(page->id.toStdString());
        ASSERT_FALSE(dropped.expired()) << round;

        // Dropped: the connection ends without a close handshake.
        page->socket.abort();
        page.reset();
        ASSERT_TRUE(
            WaitForQt([&] { return clients.ClientCount() == 0 && dropped.expired(); }, std::chrono::seconds(60)))
            << "the dropped page's client is still held, round " << round;
        ASSERT_TRUE(WaitForQt([&] { return Subjects() == 0 && EngineRecords() == 0; }, std::chrono::seconds(60)))
            << "the dropped page's subscriptions are still kept, round " << round;
        if (round == WarmUp) {
            heapAfterWarmUp = HeapInUse();
            residentAfterWarmUp = ResidentBytes();
        }
    }
    if (MeasureHeap) {
        const std::size_t heapAtEnd = HeapInUse();
        const std::size_t residentAtEnd = ResidentBytes();
        // What the process holds, for the record: the allocator's count is what is asserted.
        std::printf("heap in use after %d replacements: %zu bytes, after %d: %zu; resident %zu then %zu\n", WarmUp,
                    heapAfterWarmUp, Replacements, heapAtEnd, residentAfterWarmUp, residentAtEnd);
        // A kilobyte kept per dropped page would show here as a megabyte.
        EXPECT_LT(heapAtEnd, heapAfterWarmUp + 1024 * 1024)
            << "in use after " << WarmUp << " replacements: " << heapAfterWarmUp << " bytes; after " << Replacements
            << ": " << heapAtEnd;
    }
}

} // namespace
