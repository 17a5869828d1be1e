// Jitter of a 50 ms poll timer: the bridge's XTimer (start posted to the I/O thread, re-armed one
// period after each expiry, generation checks) against a bare asio steady_timer loop that re-arms
// the same way, both on one I/O thread of their own. Each iteration takes 20 ticks; the counters
// are the mean and the largest distance of a tick interval from 50 ms, in microseconds.

#include "modelclient/bridge/xtimer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(50);
constexpr int kTicks = 20;

// Collects tick times until kTicks + 1 of them, then fulfils the promise.
struct Ticks {
    std::vector<Clock::time_point> times;
    std::promise<void> done;
    bool finished = false;
    void Tick()
    {
        if (finished)
            return;
        times.push_back(Clock::now());
        if (static_cast<int>(times.size()) == kTicks + 1) {
            finished = true;
            done.set_value();
        }
    }
};

void Report(benchmark::State& state, const std::vector<double>& deviations)
{
    double sum = 0;
    double worst = 0;
    for (double d : deviations) {
        sum += d;
        worst = std::max(worst, d);
    }
    state.counters["jitter_mean_us"] = benchmark::Counter(sum / static_cast<double>(deviations.size()));
    state.counters["jitter_max_us"] = benchmark::Counter(worst);
}

void Deviations(const Ticks& ticks, std::vector<double>& out)
{
    for (std::size_t i = 1; i < ticks.times.size(); ++i) {
        const auto interval = std::chrono::duration<double, std::micro>(ticks.times[i] - ticks.times[i - 1]);
        out.push_back(std::abs(interval.count() - std::chrono::duration<double, std::micro>(kPeriod).count()));
    }
}

void BM_XTimer50ms(benchmark::State& state)
{
    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    std::vector<double> deviations;
    for (auto _ : state) {
        Ticks ticks;
        auto timer = std::make_shared<Veyra::XTimer>(io, "bench_meters");
        timer->Start(static_cast<std::uint32_t>(kPeriod.count()), [&] { ticks.Tick(); });
        ticks.done.get_future().wait();
        timer->Stop();
        Deviations(ticks, deviations);
    }
    guard.reset();
    io.stop();
    runner.join();
    Report(state, deviations);
}

void BM_BareSteadyTimer50ms(benchmark::State& state)
{
    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    std::vector<double> deviations;
    for (auto _ : state) {
        Ticks ticks;
        boost::asio::steady_timer timer(io);
        std::function<void(const boost::system::error_code&)> expired = [&](const boost::system::error_code& error) {
            if (error || ticks.finished)
                return;
            timer.expires_after(kPeriod);
            timer.async_wait(expired);
            ticks.Tick();
        };
        std::promise<void> armed;
        boost::asio::post(io, [&] {
            timer.expires_after(kPeriod);
            timer.async_wait(expired);
            armed.set_value();
        });
        armed.get_future().wait();
        ticks.done.get_future().wait();
        std::promise<void> cancelled;
        boost::asio::post(io, [&] {
            timer.cancel();
            cancelled.set_value();
        });
        cancelled.get_future().wait();
        Deviations(ticks, deviations);
    }
    guard.reset();
    io.stop();
    runner.join();
    Report(state, deviations);
}

} // namespace

BENCHMARK(BM_BareSteadyTimer50ms)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XTimer50ms)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
