// Lines per second to parse and to build get/set/publish messages with 1, 10 and 500 entries,
// next to a bare jsoncpp parse and write of the same JSON bodies (the floor this code can reach).
// BM_ParseBuildLine is the figure set against the floor: a line read into its message and the
// line written again from that message, as jsoncpp reads the body into a tree and writes it.
#include "qlink/messages/folder_lookup.h"
#include "qlink/messages/get_set_messages.h"
#include "qlink/messages/message_factory.h"
#include "qlink/messages/subscription_messages.h"

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <string>

using namespace Quenta;

namespace {

const char* kWords[] = {"get", "set", "publish"};

std::unique_ptr<MultiSetGetWorker> Make(int kind)
{
    auto message = MessageFactory::Instance().Create(kWords[kind]);
    return std::unique_ptr<MultiSetGetWorker>(dynamic_cast<MultiSetGetWorker*>(message.release()));
}

// Entries spread over groups of ten, as a device's parameter tree is.
ObjectParamContainer Tree(int entries)
{
    ObjectParamContainer tree;
    for (int group = 0; group * 10 < entries; ++group) {
        ContainerFormatValue values;
        for (int i = group * 10; i < entries && i < group * 10 + 10; ++i)
            values.AddContainer("param" + std::to_string(i), std::to_string(i * 0.5), "number", false, false);
        tree.AddContainers("/device/object" + std::to_string(group), values);
    }
    return tree;
}

// get is built as a reply, so its values are written; set and publish as requests.
bool RequestForm(int kind)
{
    return kind != 0;
}

std::string Line(int kind, int entries)
{
    auto message = Make(kind);
    auto tree = Tree(entries);
    FolderLookup::ProcessObjectsIntoWorkerMessage(false, *message, tree);
    return message->Build(RequestForm(kind));
}

std::string Body(const std::string& line)
{
    const size_t start = line.find_first_of("{[");
    return start == std::string::npos ? std::string() : line.substr(start);
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < 3; ++kind)
        for (int entries : {1, 10, 500})
            b->Args({kind, entries});
}

void BM_ParseLine(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const std::string line = Line(kind, static_cast<int>(state.range(1)));
    state.SetLabel(kWords[kind]);
    for (auto _ : state) {
        auto message = Make(kind);
        std::string error;
        benchmark::DoNotOptimize(message->FromNetworkFormat(RequestForm(kind), line, error));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ParseLine)->Apply(Args);

void BM_BuildLine(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    auto tree = Tree(static_cast<int>(state.range(1))); // only read by the lookup
    state.SetLabel(kWords[kind]);
    for (auto _ : state) {
        auto message = Make(kind);
        FolderLookup::ProcessObjectsIntoWorkerMessage(false, *message, tree);
        benchmark::DoNotOptimize(message->Build(RequestForm(kind)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildLine)->Apply(Args);

void BM_ParseBuildLine(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const std::string line = Line(kind, static_cast<int>(state.range(1)));
    state.SetLabel(kWords[kind]);
    for (auto _ : state) {
        auto message = Make(kind);
        std::string error;
        benchmark::DoNotOptimize(message->FromNetworkFormat(RequestForm(kind), line, error));
        benchmark::DoNotOptimize(message->Build(RequestForm(kind)));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ParseBuildLine)->Apply(Args);

// The floor: the same bodies through jsoncpp alone, parsed once and written once.
void BM_JsoncppParseWrite(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const std::string body = Body(Line(kind, static_cast<int>(state.range(1))));
    state.SetLabel(kWords[kind]);
    Json::CharReaderBuilder readerBuilder;
    std::unique_ptr<Json::CharReader> reader(readerBuilder.newCharReader());
    Json::StreamWriterBuilder writerBuilder;
    writerBuilder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(writerBuilder.newStreamWriter());
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        reader->parse(body.data(), body.data() + body.size(), &root, &errors);
        std::ostringstream out;
        writer->write(root, &out);
        benchmark::DoNotOptimize(out.str());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_JsoncppParseWrite)->Apply(Args);

} // namespace

BENCHMARK_MAIN();
