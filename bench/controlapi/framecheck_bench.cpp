// What following a client's frames costs the control API: a loopback connection whose receiving
// socket is read the way the WebSocket reads it (everything on each readyRead), with the mask
// check in front, against the same socket and reader without it. A sender thread writes 10,000
// masked frames of 128 payload bytes, one frame or 16 frames a write. Time per 10,000 frames; the
// ratio of the checked row to the plain one is the check's share.
// Run: build/bench/controlapi/controlapi_bench --benchmark_filter=Frames
#include "controlapi/clientframecheck.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int Frames = 10000;
constexpr std::size_t Payload = 128;

std::string MaskedFrame()
{
    std::string frame;
    frame += static_cast<char>(0x81);
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(Payload >> 8);
    frame += static_cast<char>(Payload & 0xFF);
    frame += std::string("\x11\x22\x33\x44", 4);
    return frame + std::string(Payload, 'x');
}

void BM_FramesReceived(benchmark::State& state)
{
    const bool checked = state.range(0) != 0;
    const int perWrite = static_cast<int>(state.range(1));
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("no listener");
        return;
    }
    const std::string chunk = [perWrite] {
        std::string frames;
        for (int i = 0; i < perWrite; ++i)
            frames += MaskedFrame();
        return frames;
    }();
    const std::uint64_t total = static_cast<std::uint64_t>(Frames / perWrite) * chunk.size();
    for (auto _ : state) {
        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.serverPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (peer < 0 || ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("no connection");
            return;
        }
        QEventLoop loop;
        while (!listener.hasPendingConnections())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        QTcpSocket* socket = listener.nextPendingConnection();
        if (checked)
            ClientFrameCheck::Attach(socket, 0);
        std::uint64_t read = 0;
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [&] { read += static_cast<std::uint64_t>(socket->readAll().size()); });
        std::thread sender([&] {
            for (int i = 0; i < Frames / perWrite; ++i)
                if (::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size()))
                    break;
        });
        while (read < total && socket->state() == QAbstractSocket::ConnectedState)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        sender.join();
        ::close(peer);
        delete socket;
        if (read < total) {
            state.SkipWithError("the frames were not all read");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_FramesReceived)
    ->ArgNames({"checked", "perWrite"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 16})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond);

} // namespace
