// Requests per second that the folder modification service answers from a JsonModel (request
// line read, storage filled or written, reply line built), for 1, 10 and 100 entries, next to
// the floor: the same body parsed, the same nodes found and the same reply written with jsoncpp.
// And changed values per second that the subscription service publishes to 1, 10 and 100
// subscribed connections (value read again per connection, publication line built), next to the
// same reads and lines done with jsoncpp alone.
#include "line_sink.h"

#include "qlink/messages/get_set_messages.h"
#include "qlink/messages/subscription_messages.h"
#include "qlink/services/folder_modification_service.h"
#include "qlink/services/subscription_service.h"
#include "qlink/storage/jsonmodel.h"
#include "qlink/transport/tcpsocket.h"

#include "testsupport/tempfolder.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Quenta;

namespace {

// Measures two services through LineSink, which keeps the last built line instead of sending it,
// and sets each against a jsoncpp loop doing comparable work. Both sides start from the same
// Document, and the answering pair also shares RequestLine, so a pair differs only in who does the
// work. The service benchmarks switch the process's working folder to a temporary one for the
// model's lifetime and switch back afterwards. Documents, requests and subscriptions are prepared
// before the timed loops.
constexpr int kObjects = 10;
// Ten by ten gives 100 distinct parameters, just enough for the largest request to name each one
// once.
constexpr int kParameters = 10;

// Ten objects of ten float parameters each.
std::string Document()
{
    Json::Value root(Json::objectValue);
    Json::Value& device = root["device"];
    device[".kind"] = "obj";
    for (int o = 0; o < kObjects; ++o) {
        Json::Value& object = device["object" + std::to_string(o)];
        object[".kind"] = "obj";
        for (int p = 0; p < kParameters; ++p) {
            Json::Value& parameter = object["param" + std::to_string(p)];
            parameter[".kind"] = "param";
            parameter[".type"] = "float";
            parameter[".access"] = "rw";
            parameter[".min"] = -1000;
            parameter[".max"] = 1000;
            // Gives each parameter its own start value inside the range: object3/param4 holds 3 *
            // 10 + 4 * 0.5 = 32, and the highest is 94.5.
            parameter[".value"] = o * 10 + p * 0.5;
        }
    }
    return Json::FastWriter().write(root);
}

// The request line of `entries` parameters, spread over the objects.
std::string RequestLine(bool isSet, int entries)
{
    std::unique_ptr<MultiSetGetWorker> request;
    if (isSet)
        request = std::make_unique<MultiSetValue>(true);
    else
        request = std::make_unique<MultiGetValue>(true);
    for (int i = 0; i < entries; ++i) {
        // Moves to the next object with each entry and to the next parameter after every ten:
        // entry 37 is object7/param3. Ten entries therefore touch ten objects, not ten parameters
        // of one.
        const std::string path =
            "/device/object" + std::to_string(i % kObjects) + "/param" + std::to_string((i / kObjects) % kParameters);
        // The temporary string behind c_str() lives until the end of this statement, so the
        // pointer is valid only during the call. A set cycles through the values 0 to 6; a get
        // passes an empty text.
        request->AddValue(path.c_str(), isSet ? std::to_string(i % 7).c_str() : "", "number", nullptr, false);
    }
    const std::string line = request->Build(true);
    return line.substr(0, line.size() - 1);
}

// Six runs: range(0) is 0 for get and 1 for set, range(1) is the number of entries. Both answer
// benchmarks use it, so their runs match one to one.
void Args(benchmark::internal::Benchmark* b)
{
    for (int isSet : {0, 1})
        for (int entries : {1, 10, 100})
            b->Args({isSet, entries});
}

void BM_ServiceAnswers(benchmark::State& state)
{
    const bool isSet = state.range(0) != 0;
    const std::string line = RequestLine(isSet, static_cast<int>(state.range(1)));
    TestSupport::TempFolder folder("qlink-services-bench");
    const auto previous = std::filesystem::current_path();
    // The model keeps its event log in the working folder, so the switch comes before the model is
    // made. The inner block destroys service and model before the old folder is restored.
    std::filesystem::current_path(folder.Path());
    {
        LineSink sink;
        FolderModificationService service(&sink, std::make_shared<JsonModel>(Document()));
        state.SetLabel(isSet ? "set" : "get");
        for (auto _ : state) {
            // A new request is needed each time, since the record below takes it over. Making and
            // parsing it is part of the measured time.
            std::unique_ptr<MultiSetGetWorker> request;
            if (isSet)
                request = std::make_unique<MultiSetValue>(true);
            else
                request = std::make_unique<MultiGetValue>(true);
            std::string error;
            request->FromNetworkFormat(true, line, error);
            // No socket is needed here: the sink ignores the one it is handed and just builds the
            // line.
            MessageSignalData record(nullptr, nullptr, true, line, std::move(request));
            service.OnSignal(record);
            benchmark::DoNotOptimize(sink.line);
        }
    }
    std::filesystem::current_path(previous);
    // An item is one whole request, so a run with 100 entries still counts one per iteration.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServiceAnswers)->Apply(Args);

// The floor: the body parsed, each node found in the document by its path, its value read or
// replaced, and a reply object of path and value written, all with jsoncpp alone.
void BM_JsoncppAnswers(benchmark::State& state)
{
    const bool isSet = state.range(0) != 0;
    const std::string line = RequestLine(isSet, static_cast<int>(state.range(1)));
    // Skips the command word and starts at the first brace or bracket, as the parser expects plain
    // JSON.
    const std::string body = line.substr(line.find_first_of("{["));
    Json::Value document;
    // Parsed once, outside the loop, so values set in one iteration are still there in the next.
    Json::Reader().parse(Document(), document);
    Json::CharReaderBuilder readerBuilder;
    std::unique_ptr<Json::CharReader> reader(readerBuilder.newCharReader());
    Json::StreamWriterBuilder writerBuilder;
    writerBuilder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(writerBuilder.newStreamWriter());
    state.SetLabel(isSet ? "set" : "get");
    for (auto _ : state) {
        Json::Value request;
        std::string errors;
        reader->parse(body.data(), body.data() + body.size(), &request, &errors);
        Json::Value reply(Json::arrayValue);
        auto answer = [&](const std::string& path, const std::string& name, const Json::Value& value) {
            Json::Value* node = &document;
            // Drops the leading slash and appends the name, so the walk sees
            // device/object3/param4. Its segments start at 0, 7 and 15; after the last one `start`
            // is 22, past the size of 21, and the loop ends.
            std::string rest = path.substr(1) + "/" + name;
            for (size_t start = 0; node && start < rest.size();) {
                const size_t end = std::min(rest.find('/', start), rest.size());
                // find returns null for a missing member, where operator[] on a mutable value
                // would create it. The cast only restores write access to `document`, which is not
                // const itself.
                node = const_cast<Json::Value*>(std::as_const(*node).find(rest.data() + start, rest.data() + end));
                start = end + 1;
            }
            Json::Value object(Json::objectValue);
            object["path"] = path + "/" + name;
            // A path that is not found still gets a reply entry, with its path but no value.
            if (node) {
                if (isSet)
                    (*node)[".value"] = value;
                object["value"] = (*node)[".value"];
            }
            reply.append(object);
        };
        auto one = [&](const Json::Value& element) {
            const std::string path = element["path"].asString();
            // An element comes in one of two shapes. If its value is an object, the members are
            // parameter names below `path`. Otherwise the last path segment is the name:
            // /device/object3/param4 splits into /device/object3 and param4.
            if (element["value"].isObject()) {
                for (const auto& name : element["value"].getMemberNames())
                    answer(path, name, element["value"][name]);
            } else {
                const size_t slash = path.rfind('/');
                answer(path.substr(0, slash), path.substr(slash + 1), element["value"]);
            }
        };
        if (request.isArray())
            for (const auto& element : request)
                one(element);
        else
            one(request);
        std::ostringstream out;
        writer->write(reply, &out);
        benchmark::DoNotOptimize(out.str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsoncppAnswers)->Apply(Args);

constexpr const char* kPublishedPath = "/device/object3/param4";

// A changed value published to every connection that subscribed to it.
void BM_ServicePublishes(benchmark::State& state)
{
    TestSupport::TempFolder folder("qlink-services-bench");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    {
        boost::asio::io_context io;
        boost::asio::ssl::context tls(boost::asio::ssl::context::tls);
        LineSink sink;
        SubscriptionService service(&sink, std::make_shared<JsonModel>(Document()));
        std::vector<std::shared_ptr<TcpSocket>> connections;
        // Subscribes each connection once before timing starts. The sockets are never connected,
        // as they only serve to tell the subscribers apart, and the vector keeps them alive
        // throughout the loop.
        for (int64_t i = 0; i < state.range(0); ++i) {
            connections.push_back(std::make_shared<TcpSocket>(io, tls, false, 4197, false));
            auto request = std::make_unique<Subscribe>();
            request->AddValue(kPublishedPath, "", "number", "string", nullptr, false);
            MessageSignalData record(connections.back().get(), connections.back(), true, "", std::move(request));
            service.OnSignal(record);
        }
        for (auto _ : state) {
            // One call covers all subscribers, and the sink is left with the line built last. The
            // benchmark itself writes nothing to the model; it only reports a change.
            service.ValueChanged(kPublishedPath, "number", "1.5", "float", true);
            benchmark::DoNotOptimize(sink.line);
        }
    }
    std::filesystem::current_path(previous);
    // An item is one changed value, however many connections receive it: with 100 subscribers, one
    // item stands for 100 publications.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServicePublishes)->Arg(1)->Arg(10)->Arg(100);

// The floor: per connection, the node found by its path, its value read and a publication of
// format, path and value written with jsoncpp alone.
void BM_JsoncppPublishes(benchmark::State& state)
{
    Json::Value document;
    Json::Reader().parse(Document(), document);
    Json::StreamWriterBuilder writerBuilder;
    writerBuilder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(writerBuilder.newStreamWriter());
    const std::string path = kPublishedPath;
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i) {
            // The walk is repeated for every connection on purpose, to match a service that reads
            // the value again for each. Starting at 1 skips the leading slash without copying the
            // path.
            const Json::Value* node = &document;
            for (size_t start = 1; node && start < path.size();) {
                const size_t end = std::min(path.find('/', start), path.size());
                node = node->find(path.data() + start, path.data() + end);
                start = end + 1;
            }
            Json::Value publication(Json::objectValue);
            publication["format"] = "number";
            publication["path"] = path;
            publication["value"] = node ? (*node)[".value"] : Json::Value();
            std::ostringstream out;
            out << "publish ";
            writer->write(publication, &out);
            out << '\n';
            benchmark::DoNotOptimize(out.str());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsoncppPublishes)->Arg(1)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
