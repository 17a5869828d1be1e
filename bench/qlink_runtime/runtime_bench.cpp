// Costs of the JSON storage model's typed reads and writes, its event log, and the task registry.
// The model's reads and writes are set against a bare jsoncpp tree of the same document walked
// by the same path (split at '/', member by member), with the same range arithmetic for a
// normalised write and the value's text for a read; the listing against collecting the same
// members' names and kinds.
// A task run is set against the same empty job run by a bare std::async (a thread per run, as
// tasks were run before) and by a Boost.Asio thread pool, each waited for through its future.

#include "qlink/runtime/concurrenttask.h"
#include "qlink/runtime/taskhandler.h"
#include "qlink/storage/jsonmodel.h"
#include "support/scratchfolder.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {
std::string Document(int parameters)
{
    std::string doc = R"({"dev": {".kind": "obj")";
    for (int i = 0; i < parameters; ++i)
        doc += ",\"p" + std::to_string(i) +
               R"(": {".kind": "param", ".type": "float", ".min": -20, ".max": 20, ".value": 0})";
    return doc + "}}";
}

// The event log lives in the working folder: work in a fresh folder of our own.
struct InTempFolder : BenchSupport::ScratchWorkingFolder {
    InTempFolder() : ScratchWorkingFolder("qlink-bench") {}
};

void BM_FloatWriteNorm(benchmark::State& state)
{
    InTempFolder folder;
    auto model = std::make_shared<Quenta::JsonModel>(Document(static_cast<int>(state.range(0))));
    double x = 0;
    for (auto _ : state) {
        x = x > 0.9 ? 0 : x + 0.01;
        benchmark::DoNotOptimize(model->SetValueForPath("/dev/p0", "norm", Json::Value(x), false));
    }
}
BENCHMARK(BM_FloatWriteNorm)->Arg(10)->Arg(1000);

void BM_FloatReadString(benchmark::State& state)
{
    InTempFolder folder;
    auto model = std::make_shared<Quenta::JsonModel>(Document(static_cast<int>(state.range(0))));
    std::string text;
    for (auto _ : state)
        benchmark::DoNotOptimize(model->GetValueForPath("/dev/p0", "string", text));
}
BENCHMARK(BM_FloatReadString)->Arg(10)->Arg(1000);

void BM_DescriptorListing(benchmark::State& state)
{
    InTempFolder folder;
    auto model = std::make_shared<Quenta::JsonModel>(Document(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(model->GetDescriptorForPath("/dev", 1));
}
BENCHMARK(BM_DescriptorListing)->Arg(10)->Arg(1000);

// ---- the bare tree ----

Json::Value ParsedDocument(int parameters)
{
    const std::string text = Document(parameters);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    return root;
}

Json::Value* Walk(Json::Value& root, std::string_view path)
{
    Json::Value* node = &root;
    while (!path.empty()) {
        if (path.front() == '/')
            path.remove_prefix(1);
        const std::size_t cut = path.find('/');
        const std::string_view name = path.substr(0, cut);
        node =
            node->isObject() ? const_cast<Json::Value*>(node->find(name.data(), name.data() + name.size())) : nullptr;
        if (!node)
            return nullptr;
        path.remove_prefix(cut == std::string_view::npos ? path.size() : cut);
    }
    return node;
}

void BM_JsonTreeWriteNorm(benchmark::State& state)
{
    Json::Value root = ParsedDocument(static_cast<int>(state.range(0)));
    double x = 0;
    for (auto _ : state) {
        x = x > 0.9 ? 0 : x + 0.01;
        Json::Value* node = Walk(root, "/dev/p0");
        const double lo = (*node)[".min"].asDouble();
        const double hi = (*node)[".max"].asDouble();
        const double value = std::min(hi, std::max(lo, lo + x * (hi - lo)));
        Json::Value& stored = (*node)[".value"];
        if (stored.asDouble() != value)
            stored = value;
        benchmark::DoNotOptimize(node);
    }
}
BENCHMARK(BM_JsonTreeWriteNorm)->Arg(10)->Arg(1000);

void BM_JsonTreeReadString(benchmark::State& state)
{
    Json::Value root = ParsedDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json::Value* node = Walk(root, "/dev/p0");
        std::string text = (*node)[".value"].asString();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_JsonTreeReadString)->Arg(10)->Arg(1000);

void BM_JsonTreeListing(benchmark::State& state)
{
    Json::Value root = ParsedDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json::Value* node = Walk(root, "/dev");
        std::vector<std::string> names;
        for (auto it = node->begin(); it != node->end(); ++it)
            if (it->isObject())
                names.push_back(it.name() + " " + (*it)[".kind"].asString());
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_JsonTreeListing)->Arg(10)->Arg(1000);

void BM_StoreEvent(benchmark::State& state)
{
    InTempFolder folder;
    auto model = std::make_shared<Quenta::JsonModel>(std::string("{}"));
    for (auto _ : state)
        benchmark::DoNotOptimize(model->StoreEvent(std::string(R"({"priority":2,"event":"clip"})")));
}
BENCHMARK(BM_StoreEvent);

// The baseline of an event stored: the record parsed, its priority checked, a sequence number
// added under a lock, written back compact and kept for a later flush (the model's file write is
// deferred to its flusher too).
void BM_JsoncppStoreEvent(benchmark::State& state)
{
    Json::CharReaderBuilder readers;
    const std::unique_ptr<Json::CharReader> reader(readers.newCharReader());
    Json::StreamWriterBuilder writers;
    writers["indentation"] = "";
    std::mutex lock;
    std::vector<std::string> unsaved;
    uint64_t seqno = 0;
    for (auto _ : state) {
        const std::string json = R"({"priority":2,"event":"clip"})";
        Json::Value record;
        std::string errors;
        if (!reader->parse(json.data(), json.data() + json.size(), &record, &errors) || !record["priority"].isUInt())
            state.SkipWithError("record refused");
        std::lock_guard<std::mutex> guard(lock);
        record["seqno"] = Json::Value(static_cast<Json::UInt64>(++seqno));
        unsaved.push_back(Json::writeString(writers, record));
        if (unsaved.size() > 4096)
            unsaved.clear();
    }
    benchmark::DoNotOptimize(unsaved);
}
BENCHMARK(BM_JsoncppStoreEvent);

void BM_RunAsyncAndWait(benchmark::State& state)
{
    Quenta::TaskHandler handler;
    std::atomic<int> counter{0};
    for (auto _ : state) {
        const int64_t id = handler.RunAsync([&] { ++counter; });
        handler.Wait(id);
    }
}
BENCHMARK(BM_RunAsyncAndWait)->UseRealTime();

// One task run again and again: Run, then Wait, then the future asked without waiting.
void BM_ConcurrentTaskRunWait(benchmark::State& state)
{
    std::atomic<int> counter{0};
    Quenta::ConcurrentTask task([&] { ++counter; }, [] {});
    for (auto _ : state) {
        task.Run();
        task.Wait();
        while (!task.IsFinished())
            ;
    }
}
BENCHMARK(BM_ConcurrentTaskRunWait)->UseRealTime();

// Baseline: a thread per run.
void BM_StdAsyncAndWait(benchmark::State& state)
{
    std::atomic<int> counter{0};
    for (auto _ : state) {
        auto done = std::async(std::launch::async, [&] { ++counter; });
        done.wait();
    }
}
BENCHMARK(BM_StdAsyncAndWait)->UseRealTime();

// Baseline: a pool of four threads made once, the run's end told through a promise.
void BM_AsioPoolAndWait(benchmark::State& state)
{
    boost::asio::thread_pool pool(4);
    std::atomic<int> counter{0};
    for (auto _ : state) {
        std::promise<void> end;
        auto done = end.get_future();
        boost::asio::post(pool, [&] {
            ++counter;
            end.set_value();
        });
        done.wait();
    }
    pool.join();
}
BENCHMARK(BM_AsioPoolAndWait)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
