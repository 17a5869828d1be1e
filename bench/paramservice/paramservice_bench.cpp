// The parameter subscription engine against a plain unordered_map publish/subscribe doing the same
// work in the same run: one value fanned out to 1, 10 and 100 listeners, and a listener joining and
// leaving one of 10,000 records. Each benchmark times both sides and reports nanoseconds per
// operation of each and their ratio (engine / plain).
// Run: build/bench/paramservice/paramservice_bench
#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parameterlistener.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A source that keeps the callbacks it is given, so the benchmark can play a change of value.
class BenchSource final : public IParameterSource {
public:
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;
    virtual ~BenchSource() = default;

    bool SetParameter(std::string, std::string, int32_t, std::string) override { return true; }
    std::string GetParameter(std::string, std::string, int32_t) override { return std::string(); }
    // Stores the callback under "deviceId:path" and ignores the int32_t argument. A second
    // subscription to the same pair replaces the first callback, so one callback per parameter is
    // kept at a time.
    bool SubscribeParameter(std::string deviceId, std::string path, int32_t, const ValueCallback& callback) override
    {
        callbacks[deviceId + ":" + path] = callback;
        return true;
    }
    bool UnsubscribeParameter(std::string deviceId, std::string path, int32_t) override
    {
        callbacks.erase(deviceId + ":" + path);
        return true;
    }
    bool BumpParameter(std::string, std::string, int32_t) override { return true; }
    bool GetAttributeInfo(std::string, std::string, QJsonObject&) override { return true; }
    bool SubscribeAttributes(std::string, std::string, const AttributeCallback&) override { return true; }
    bool UnsubscribeAttributes(std::string, std::string) override { return true; }

    // Keys are built as "deviceId:path", and BM_FanOut has to build the same string to find the
    // callback it replays.
    std::unordered_map<std::string, ValueCallback> callbacks;
};

// One instance serves all bench devices. Being a function-local static, it is built on first use
// and keeps its address until program exit, which matters because RegisterDevices hands that
// address to the registry.
BenchSource& Source()
{
    static BenchSource source;
    return source;
}

std::string DeviceId(int device)
{
    return "bench-device-" + std::to_string(device);
}

// Registered once: the registry keeps its entries.
void RegisterDevices(int count)
{
    // Carries the count across calls, so the two benchmarks can run in either order: after
    // RegisterDevices(1), RegisterDevices(100) adds only devices 1 to 99.
    static int registered = 0;
    for (; registered < count; ++registered)
        RegisterParameterSource(DeviceId(registered), &Source());
}

class CountingListener : public ParameterListener {
public:
    CountingListener(const std::string& device, const std::string& path)
        : ParameterListener(ParameterIdentifier(QString::fromStdString(device), QString::fromStdString(device),
                                                QString::fromStdString(path), "number"))
    {}
    void OnParameterChanged(const QString&, const QString& value) override { total += value.size(); }
    // Shared by all listeners and never reset; it exists to give the callback an observable
    // effect, not as a reported figure.
    static inline long long total = 0;
};

// The baseline: topic -> callbacks, published by key.
class PlainPubSub {
public:
    using Callback = std::function<void(const std::string&, const std::string&)>;
    // emplace keeps the existing callback when the id is already subscribed to the key, so ids
    // must differ within a topic for each callback to be counted.
    void Subscribe(const std::string& key, const std::string& id, Callback callback)
    {
        topics[key].emplace(id, std::move(callback));
    }
    void Unsubscribe(const std::string& key, const std::string& id)
    {
        const auto found = topics.find(key);
        if (found == topics.end())
            return;
        found->second.erase(id);
        // The last subscriber takes the topic with it, so the map holds no empty topics. An
        // unknown key or id is a no-op.
        if (found->second.empty())
            topics.erase(found);
    }
    // Runs the callbacks while iterating the topic's own map, so a callback must not subscribe to
    // or unsubscribe from the same key.
    void Publish(const std::string& key, const std::string& path, const std::string& value)
    {
        const auto found = topics.find(key);
        if (found == topics.end())
            return;
        for (auto& [id, callback] : found->second)
            callback(path, value);
    }

private:
    std::unordered_map<std::string, std::unordered_map<std::string, Callback>> topics;
};

double Nanoseconds(Clock::duration elapsed)
{
    return std::chrono::duration<double, std::nano>(elapsed).count();
}

void BM_FanOut(benchmark::State& state)
{
    const int listenerCount = static_cast<int>(state.range(0));
    constexpr int Values = 1000;
    RegisterDevices(1);
    auto& engine = ParameterSubscriptionEngine::GetInstance();
    const std::string device = DeviceId(0);
    const std::string path = "/Audio/Output/Gain";
    std::vector<std::unique_ptr<CountingListener>> listeners;
    for (int i = 0; i < listenerCount; ++i) {
        listeners.push_back(std::make_unique<CountingListener>(device, path));
        // Only a raw pointer is passed; ownership stays in the vector, so the listeners must
        // outlive their subscriptions.
        engine.AddSubscription(listeners.back().get());
    }
    // By now AddSubscription must have reached BenchSource::SubscribeParameter, or at() throws.
    // Copying the callback out also keeps this map lookup out of the timed loop.
    const ValueCallback change = Source().callbacks.at(device + ":" + path);

    PlainPubSub plain;
    long long plainTotal = 0;
    const std::string key = device + ":" + path + ":number";
    for (int i = 0; i < listenerCount; ++i)
        plain.Subscribe(key, std::to_string(i),
                        [&plainTotal](const std::string&, const std::string& value) { plainTotal += value.size(); });

    // Neighbouring values differ, including the wrap from last to first, so each call is a real
    // change. The lengths 9, 10, 8 and 8 add 35 characters per cycle, or 8,750 per listener over
    // 1,000 values.
    const std::vector<std::string> values{"-3.500000", "-12.250000", "0.000000", "6.000000"};
    double engineNs = 0, plainNs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < Values; ++i)
            change(path, values[i & 3]);
        const auto engineTime = Clock::now() - start;
        start = Clock::now();
        for (int i = 0; i < Values; ++i)
            plain.Publish(key, path, values[i & 3]);
        const auto plainTime = Clock::now() - start;
        engineNs += Nanoseconds(engineTime);
        plainNs += Nanoseconds(plainTime);
        // The framework sees the engine's time alone and picks the iteration count from it; the
        // plain side shows up only in the counters.
        state.SetIterationTime(std::chrono::duration<double>(engineTime).count());
    }
    benchmark::DoNotOptimize(CountingListener::total);
    benchmark::DoNotOptimize(plainTotal);
    // Must happen before the vector is destroyed at return, and leaves no listeners behind for the
    // next argument's run.
    for (auto& listener : listeners)
        engine.RemoveSubscription(listener.get());

    // Counts values, not deliveries: one value sent to 100 listeners is still one.
    const double runs = static_cast<double>(state.iterations()) * Values;
    state.counters["engine_ns_per_value"] = engineNs / runs;
    state.counters["plain_ns_per_value"] = plainNs / runs;
    state.counters["ratio"] = plainNs > 0 ? engineNs / plainNs : 0;
}
// An iteration covers 1,000 values, so the microseconds printed per iteration read directly as
// nanoseconds per value.
BENCHMARK(BM_FanOut)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_JoinAndLeaveAmong10000Records(benchmark::State& state)
{
    constexpr int Devices = 100, PathsPerDevice = 100, Operations = 1000;
    RegisterDevices(Devices);
    auto& engine = ParameterSubscriptionEngine::GetInstance();
    PlainPubSub plain;
    // Holders stay subscribed throughout, so a join never creates a record and a leave never
    // empties one. Joiners are built here to keep their construction out of the timing.
    std::vector<std::unique_ptr<CountingListener>> holders, joiners;
    std::vector<std::string> keys;
    for (int d = 0; d < Devices; ++d) {
        for (int p = 0; p < PathsPerDevice; ++p) {
            const std::string path = "/Audio/Channel" + std::to_string(p) + "/Gain";
            holders.push_back(std::make_unique<CountingListener>(DeviceId(d), path));
            engine.AddSubscription(holders.back().get());
            joiners.push_back(std::make_unique<CountingListener>(DeviceId(d), path));
            // Keys and joiners are filled in step, so one index picks the same record on both
            // sides: device 3, path 7 is index 307.
            keys.push_back(DeviceId(d) + ":" + path + ":number");
            plain.Subscribe(keys.back(), "holder", [](const std::string&, const std::string&) {});
        }
    }
    // The same scattered order of records for both sides.
    std::vector<int> order(Operations);
    // A fixed seed repeats the same order in each run. Unsigned arithmetic wraps, and the shift
    // drops the low bits, which vary least in such a generator. The first step gives 4438, which
    // is device 44, path 38.
    unsigned seed = 12345;
    for (int& index : order) {
        seed = seed * 1103515245u + 12345u;
        index = static_cast<int>((seed >> 8) % keys.size());
    }
    const auto noop = [](const std::string&, const std::string&) {};

    double engineNs = 0, plainNs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int index : order) {
            // Leaving straight after joining restores the record, so an index that occurs twice in
            // the order does not add the same listener twice.
            engine.AddSubscription(joiners[index].get());
            engine.RemoveSubscription(joiners[index].get());
        }
        const auto engineTime = Clock::now() - start;
        start = Clock::now();
        for (int index : order) {
            plain.Subscribe(keys[index], "joiner", noop);
            plain.Unsubscribe(keys[index], "joiner");
        }
        const auto plainTime = Clock::now() - start;
        engineNs += Nanoseconds(engineTime);
        plainNs += Nanoseconds(plainTime);
        state.SetIterationTime(std::chrono::duration<double>(engineTime).count());
    }
    // Joiners have already left inside the loop; only the holders are still subscribed.
    for (auto& holder : holders)
        engine.RemoveSubscription(holder.get());

    // One operation is a join together with its leave.
    const double runs = static_cast<double>(state.iterations()) * Operations;
    state.counters["engine_ns_per_join_leave"] = engineNs / runs;
    state.counters["plain_ns_per_join_leave"] = plainNs / runs;
    state.counters["ratio"] = plainNs > 0 ? engineNs / plainNs : 0;
}
BENCHMARK(BM_JoinAndLeaveAmong10000Records)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

// The engine's thread is the application's main thread while no control API server runs.
MALVENT_QT_BENCHMARK_MAIN()
