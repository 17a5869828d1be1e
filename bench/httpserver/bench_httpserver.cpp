// A synthetic web front end (one 10 MB script, 50 small files) fetched over loopback by 1 and 16
// parallel clients: our HTTP server with the front end's request handler against QHttpServer
// serving the same files from the same folder, in the same run. Each client fetches the whole
// front end once per iteration, one connection per request for both servers.

#include "app/HttpRequestHandler/malventhttprequesthandler.h"

#include "httpserver/httpserver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compares two HTTP servers that serve one generated folder to parallel clients. Fixture writes
// the files and then starts both servers on a thread of their own, each on a port the system
// picks. For every iteration FetchFrontEnd starts one thread per client; each thread fetches all
// files with Fetch over raw sockets and merges its times under a lock. Percentile then turns the
// collected times into counters. main must set shared before the benchmarks run, as Shared
// dereferences it unchecked.
constexpr std::size_t ScriptBytes = 10 * 1024 * 1024;
constexpr int SmallFiles = 50;

// The size is both the body length Fetch expects and the mark by which the script's times are told
// from the others.
struct FrontFile {
    std::string name;
    std::size_t size;
};

// The front end in a fresh temporary folder, removed at exit.
class FrontEndFolder {
public:
    FrontEndFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "malvent-bench-http-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        Write("main.js", ScriptBytes);
        const char* suffixes[] = {".css", ".js", ".png", ".svg", ".woff2"};
        // Sizes run from 512 to at most 20,511 bytes, well below the script: file 32 gets 512 +
        // 19,616 = 20,128, and file 33 wraps round to 512 + 229 = 741. Each suffix is used ten
        // times.
        for (int i = 0; i < SmallFiles; ++i)
            Write("file" + std::to_string(i) + suffixes[i % 5], 512 + static_cast<std::size_t>(i) * 613 % 20000);
    }
    ~FrontEndFolder()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    std::vector<FrontFile> files;

private:
    void Write(const std::string& name, std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + (i * 7 + i / 31) % 26);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a server can read it.
        std::ofstream(root / name, std::ios::binary) << bytes;
        files.push_back({name, size});
    }
};

// Both servers on one thread of their own with its event loop, as the program runs its server
// on its main thread.
class ServerHost {
public:
    explicit ServerHost(const QString& root)
    {
        std::promise<void> ready;
        // The servers are created inside the thread because Qt objects belong to the thread that
        // makes them, and their events are handled by the loop there. The handler comes before the
        // server that points to it, so it is destroyed after it.
        m_thread.reset(QThread::create([this, root, &ready] {
            MalventHttpRequestHandler handler(root);
            HttpServer server(&handler);
            server.startListening(HttpServer::DefaultListenAddress, 0);
            QHttpServer qtServer;
            qtServer.route("/<arg>", [root](const QString& name) {
                return QHttpServerResponse::fromFile(root + QLatin1Char('/') + name);
            });
            const quint16 qtPort = qtServer.listen(QHostAddress::LocalHost, 0);
            QEventLoop loop;
            // The loop pointer and both ports are written before the promise is set, so the
            // constructor reads finished values after its wait.
            m_loop = &loop;
            malventPort = server.serverPort();
            qHttpServerPort = qtPort;
            ready.set_value();
            loop.exec();
        }));
        m_thread->start();
        ready.get_future().wait();
        if (malventPort == 0 || qHttpServerPort == 0)
            std::abort();
    }
    ~ServerHost()
    {
        // Queued, the quit runs inside the loop's own thread. It also works if exec has not been
        // entered yet, where a direct quit would be lost. The wait lets the servers be destroyed
        // before the ports' owner goes.
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_thread->wait();
    }

    quint16 malventPort = 0;
    quint16 qHttpServerPort = 0;

private:
    std::unique_ptr<QThread> m_thread;
    QEventLoop* m_loop = nullptr;
};

// The folder is declared first because the servers need its path, and it is removed only after
// they have stopped.
struct Fixture {
    FrontEndFolder front;
    ServerHost servers{QString::fromStdString(front.root.string())};
};

// Made in main, after the application object and gone before it.
Fixture* shared = nullptr;

Fixture& Shared()
{
    return *shared;
}

// One GET on a connection of its own; true when the whole body of `expected` bytes arrived.
bool Fetch(quint16 port, const std::string& name, std::size_t expected, std::string& buffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    const std::string request = "GET /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // A request taken only in part counts as a failure. MSG_NOSIGNAL turns a connection closed by
    // the server into an error instead of a signal that would end the process.
    ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    // The caller passes the same buffer for every file, so its memory is reused.
    buffer.clear();
    std::size_t bodyStart = std::string::npos;
    std::size_t length = 0;
    char chunk[256 * 1024];
    while (ok) {
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(count));
        if (bodyStart == std::string::npos) {
            // Searches everything received so far, as the blank line may be split between two
            // reads.
            const auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            bodyStart = end + 4;
            std::string head = buffer.substr(0, bodyStart);
            // Header names may come in any case, so the head is compared in lower case.
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
            const auto field = head.find("content-length:");
            if (head.rfind("http/1.1 200", 0) != 0 || field == std::string::npos)
                break;
            // 15 is the length of "content-length:", and strtoull skips the space after it.
            length = std::strtoull(head.c_str() + field + 15, nullptr, 10);
        }
        // The connection may stay open after the reply, so the body length ends the loop rather
        // than waiting for a close.
        if (buffer.size() - bodyStart >= length)
            break;
    }
    if (fd >= 0)
        ::close(fd);
    return ok && bodyStart != std::string::npos && length == expected && buffer.size() - bodyStart == expected;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest position in the sorted copy: for 100 values and 0.99, 98.01 + 0.5
    // gives index 98, the second largest.
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

enum class Server { Malvent, QHttpServer };

void FetchFrontEnd(benchmark::State& state, Server which)
{
    Fixture& fixture = Shared();
    const quint16 port = which == Server::Malvent ? fixture.servers.malventPort : fixture.servers.qHttpServerPort;
    const auto& files = fixture.front.files;
    const int clients = static_cast<int>(state.range(0));

    std::mutex lock;
    std::vector<double> small, script;
    bool failed = false;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                std::string buffer;
                std::vector<double> mySmall, myScript;
                bool myFailed = false;
                // Clients start at different files, so the script is not fetched by all at once.
                for (std::size_t i = 0; i < files.size(); ++i) {
                    // main.js is file 0, so client 0 fetches it first, client 1 in its 49th fetch
                    // and client 15 in its 7th.
                    const FrontFile& file = files[(i + static_cast<std::size_t>(c) * 3) % files.size()];
                    const auto start = Clock::now();
                    myFailed |= !Fetch(port, file.name, file.size, buffer);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    (file.size == ScriptBytes ? myScript : mySmall).push_back(ms);
                }
                // Merging once per client keeps the lock out of the measured fetches.
                std::lock_guard guard(lock);
                small.insert(small.end(), mySmall.begin(), mySmall.end());
                script.insert(script.end(), myScript.begin(), myScript.end());
                failed |= myFailed;
            });
        }
        // Joined inside the timed loop, so an iteration lasts as long as its slowest client.
        for (auto& thread : threads)
            thread.join();
    }
    if (failed)
        state.SkipWithError("a fetch failed or came back incomplete");

    std::vector<double> all = small;
    all.insert(all.end(), script.begin(), script.end());
    state.SetItemsProcessed(state.iterations() * clients * static_cast<int64_t>(files.size()));
    std::int64_t frontBytes = 0;
    for (const auto& file : files)
        frontBytes += static_cast<std::int64_t>(file.size);
    state.SetBytesProcessed(state.iterations() * clients * frontBytes);
    // One fetch in 51 is the script, about 2 percent, so the overall figure falls among the
    // script's times when those are the slowest. The small files therefore get a figure of their
    // own.
    state.counters["p99_ms"] = Percentile(all, 0.99);
    state.counters["p99_small_ms"] = Percentile(small, 0.99);
    state.counters["p99_script_ms"] = Percentile(script, 0.99);
}

void BM_MalventHttpServer(benchmark::State& state)
{
    FetchFrontEnd(state, Server::Malvent);
}
void BM_QHttpServer(benchmark::State& state)
{
    FetchFrontEnd(state, Server::QHttpServer);
}

BENCHMARK(BM_MalventHttpServer)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QHttpServer)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(Quiet);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // The inner block ends the servers and removes the folder while the application object
        // still exists.
        Fixture fixture;
        shared = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        shared = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
