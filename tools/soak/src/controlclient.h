#pragma once
// The soak's client of the program's control API. Its socket is read on a thread of its own, so
// that it keeps up with the program's meter pushes however busy the soak's own thread is (a client
// that reads too slowly is dropped by the program). Meter pushes are counted on that thread;
// replies and the connection's id are handed to the thread that made the client.

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QThread;
class QWebSocket;

namespace Soak {

// Meter values pushed to any client of the run: a push of the value a meter already holds is no
// new value. Shared by the clients of one run (a client dropped and made again keeps counting).
class MeterCounter {
public:
    // At most `mostMeters` meters are told apart: only subscribed pairs are pushed.
    explicit MeterCounter(std::size_t mostMeters) : mostMeters(mostMeters) {}

    // One push of a meter's value, from any thread.
    void Count(const QString& device, const QString& path, double value);

    struct Counts {
        std::uint64_t values = 0; // new values
        std::uint64_t pushes = 0; // every push, repeats among them
    };
    // What was counted since the last call.
    Counts Take();

private:
    std::mutex lock;
    const std::size_t mostMeters;
    QHash<QString, double> last;
    Counts counts;
};

class ControlClient {
public:
    using Clock = std::chrono::steady_clock;
    using Reply = std::function<void(const QJsonObject* message)>; // null: none will come

    // What a reply may take on a live connection before it is given up.
    explicit ControlClient(std::shared_ptr<MeterCounter> meters,
                           Clock::duration replyTimeout = std::chrono::seconds(120));
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects; the id arrives through this thread's event loop (Connected()).
    void Open(quint16 port, const QString& secret);
    bool Connected() const { return !id.isEmpty(); }

    // Sends one request; the reply goes to `reply` (null when the connection goes or it is late).
    // Returns the request's command id.
    QString Send(const QString& topic, const QJsonObject& data, Reply reply);
    // The reply to a request is no longer wanted: its callback is not called.
    void Forget(const QString& commandId) { pending.erase(commandId); }
    // A request that is not answered (a subscription).
    void Post(const QString& topic, const QJsonObject& data);

    // Requests whose reply is later than the time-out are given up; their callbacks hear null.
    std::size_t ExpireLate();
    // The connection ends without a close handshake, as when a page's machine goes; the requests
    // in flight hear null.
    std::size_t Drop();

    std::size_t Pending() const { return pending.size(); }
    bool Closed() const { return closed || readerClosed->load(); }
    // Frames whose text was no JSON object.
    std::uint64_t Unreadable() const { return unreadable->load(); }

private:
    struct Waiting {
        Clock::time_point sent;
        Reply reply;
    };

    void Transmit(const QString& topic, const QString& commandId, const QJsonObject& data);
    void Answer(const QJsonObject& message);

    const Clock::duration replyTimeout;
    std::shared_ptr<MeterCounter> meters;
    std::shared_ptr<std::atomic<bool>> readerClosed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> unreadable = std::make_shared<std::atomic<std::uint64_t>>(0);
    QObject here; // lives on the making thread: what the reader hands over runs there
    std::unique_ptr<QThread> thread;
    QWebSocket* socket = nullptr; // lives on `thread`
    QString id;
    bool closed = false;
    std::map<QString, Waiting> pending;
    std::uint64_t asked = 0;
};

} // namespace Soak
