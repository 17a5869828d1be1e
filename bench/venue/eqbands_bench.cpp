// EQCircuitRegistry::GetBandAvailability over 500 circuits with a spread of owned and inactive
// PEQ, HPF and LPF bands, against a loop over flat per-circuit arrays (one byte per band: free,
// the group's or another's) holding the same state, in the same run. Both sides must give the
// same counts. Reports the time per call of each and their ratio.
// Run: build/bench/venue/eqbands_bench
#include "eq/eqcircuitregistry.h"

#include "controlapi/parameters/parameterservice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CircuitCount = 500;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

enum Owner : uint8_t { Free, Ours, Theirs };

struct FlatCircuit {
    std::array<uint8_t, 24> peq{};
    uint8_t hpf = Free;
    uint8_t lpf = Free;
};

// Owner of band i of circuit c: a fixed pattern, so both sides hold the same state.
uint8_t OwnerOf(int circuit, int band)
{
    const int pick = (circuit * 7 + band * 3) % 11;
    return pick < 3 ? Ours : pick < 5 ? Theirs : Free;
}

struct Counts {
    int32_t available, used, total;
};

Counts FlatCounts(const std::vector<FlatCircuit>& circuits, const uint8_t FlatCircuit::*filter)
{
    Counts counts{1, 0, 1};
    for (const FlatCircuit& circuit : circuits) {
        const uint8_t owner = circuit.*filter;
        counts.available = std::min(counts.available, owner == Free ? 1 : 0);
        counts.used = std::max(counts.used, owner == Ours ? 1 : 0);
    }
    return counts;
}

void BM_BandAvailability(benchmark::State& state)
{
    EQCircuitRegistry registry(ParameterService::GetInstance());
    std::vector<FlatCircuit> flat(CircuitCount);
    QStringList ids;
    for (int c = 0; c < CircuitCount; ++c) {
        const QString id = QStringLiteral("circuit-%1").arg(c);
        ids.append(id);
        registry.AddCircuit(id);
        auto assign = [&](const char* type, int32_t index, uint8_t owner, uint8_t& slot) {
            slot = owner;
            if (owner != Free)
                registry.AssignPhysicalBand(id, type, index, owner == Ours ? "G" : "H", "name", true, false, false);
            else if (index % 2 == 0) // an inactive band still naming a group counts free
                registry.AssignPhysicalBand(id, type, index, "G", "name", false, false, false);
        };
        for (int b = 0; b < 24; ++b)
            assign("PEQ", b + 1, OwnerOf(c, b), flat[static_cast<std::size_t>(c)].peq[static_cast<std::size_t>(b)]);
        assign("HPF", 1, OwnerOf(c, 30), flat[static_cast<std::size_t>(c)].hpf);
        assign("LPF", 1, OwnerOf(c, 31), flat[static_cast<std::size_t>(c)].lpf);
    }

    Clock::duration registryTime{}, flatTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto result = registry.GetBandAvailability(ids, "G");
        benchmark::DoNotOptimize(result);
        const auto t1 = Clock::now();
        Counts peq{24, 0, 24};
        for (const FlatCircuit& circuit : flat) {
            int32_t free = 0, used = 0;
            for (uint8_t owner : circuit.peq) {
                free += owner == Free;
                used += owner == Ours;
            }
            peq.available = std::min(peq.available, free);
            peq.used = std::max(peq.used, used);
        }
        const Counts hpf = FlatCounts(flat, &FlatCircuit::hpf);
        const Counts lpf = FlatCounts(flat, &FlatCircuit::lpf);
        benchmark::DoNotOptimize(peq);
        benchmark::DoNotOptimize(hpf);
        benchmark::DoNotOptimize(lpf);
        const auto t2 = Clock::now();
        registryTime += t1 - t0;
        flatTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
        const BandAvailability& got = result.at("PEQ");
        if (got.available != peq.available || got.usedByGroup != peq.used ||
            result.at("HPF").available != hpf.available || result.at("LPF").usedByGroup != lpf.used) {
            state.SkipWithError("the registry and the flat arrays disagree");
            break;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["circuits"] = CircuitCount;
    state.counters["registry_us_per_call"] = Seconds(registryTime) * 1e6 / runs;
    state.counters["flat_us_per_call"] = Seconds(flatTime) * 1e6 / runs;
    state.counters["ratio"] = Seconds(flatTime) > 0 ? Seconds(registryTime) / Seconds(flatTime) : 0;
}

} // namespace

BENCHMARK(BM_BandAvailability)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
