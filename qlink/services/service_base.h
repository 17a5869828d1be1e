#pragma once

#include "messages/message_map.h"
#include "messages/observer_signal.h"

#include <boost/asio/ip/address.hpp>
#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class Message;
class Socket;
class TcpSocket;
struct ConnectionResult;

// A handler attached to a command word: it receives every message emitted on the word's
// signal, requests and replies alike, on the driver's I/O thread.
using MessageHandler = std::function<void(MessageSignalData&)>;

// The base of every service interface: its message map (command word, the service's signal for
// it, the creator of its message class) and the two ways to attach a handler to a word. The map
// is filled by the service's constructor and only read afterwards, so it takes no lock.
class IServiceBase {
public:
    virtual ~IServiceBase() = default;

    // Attaches the handler for the life of the signal.
    virtual void AddMessageHandler(const std::string& word, MessageHandler handler) = 0;
    // Attaches the handler at the end of the word's signal; an empty connection when this
    // object's map does not hold the word.
    virtual boost::signals2::connection ConnectMessageHandler(const std::string& word, MessageHandler handler) = 0;

protected:
    MessageMap messageMap;
};

// The base operations, written once for every service: a service class derives from
// IServiceBaseImpl<IItsOwnInterface>; the driver from IServiceBaseImpl<IServiceBase>, whose map
// is then the combined map. Handlers may be attached from any thread (the signal locks itself).
template <class I>
class IServiceBaseImpl : public I {
public:
    void AddMessageHandler(const std::string& word, MessageHandler handler) override
    {
        ConnectMessageHandler(word, std::move(handler));
    }

    boost::signals2::connection ConnectMessageHandler(const std::string& word, MessageHandler handler) override
    {
        const MessageMapEntry entry = this->messageMap.Find(word.c_str());
        if (!entry.Signal())
            return {};
        return entry.Signal()->Connect(std::move(handler));
    }

protected:
    // Constructor step: the word is carried by `signal` and read into `creator`'s class.
    void MapWord(const char* word, MessageSignal& signal, MessageCreator creator)
    {
        this->messageMap.Insert(MessageMapEntry(word, &signal, std::move(creator)));
    }
    // GiveMessageMap of every service: its entries, in word order, to the receiver.
    void GiveMapTo(ICombineMessageSignalMaps* receiver) const { GiveEntriesTo(this->messageMap, receiver); }
};

// A connection as the services' per-connection tables know it: its identity, which stays unique
// for as long as a table holds the key (a later connection never takes it over, as it could take
// over a freed socket's address), and the way back to the connection without keeping it alive.
// A plain value; the tables that hold it say which thread may use them.
class ConnectionId {
public:
    ConnectionId() = default;
    explicit ConnectionId(const std::shared_ptr<TcpSocket>& connection) : connection_(connection) {}
    // The id of a connection owned by a shared pointer; empty for null.
    static ConnectionId Of(TcpSocket* connection);

    // The connection while it exists.
    std::shared_ptr<TcpSocket> Lock() const { return connection_.lock(); }
    // True for the id of no connection (datagrams, or a socket no shared pointer owns).
    bool IsEmpty() const
    {
        return !connection_.owner_before(std::weak_ptr<TcpSocket>()) &&
               !std::weak_ptr<TcpSocket>().owner_before(connection_);
    }
    bool operator<(const ConnectionId& other) const { return connection_.owner_before(other.connection_); }
    bool operator==(const ConnectionId& other) const { return !(*this < other) && !(other < *this); }

private:
    std::weak_ptr<TcpSocket> connection_;
};

// What a service needs of the driver that owns it: sending, the connection events, a few
// lookups and the I/O thread. The driver implements it and hands a plain pointer to each service
// it creates.
class IServiceDriver {
public:
    // Builds the message's line (request or reply form) and sends it on the socket when that is
    // a reliable transport, else by UDP to port 4197 on every interface. Callable from any thread;
    // it must not wait for the I/O thread, because services call it while holding their locks.
    virtual void BuildAndSendMessage(Socket* socket, Message& message, bool request) = 0;
    // Builds the line at once and sends it from the I/O thread later, keeping the connection
    // alive until then (a connection the driver no longer accepts gets nothing). Any thread.
    virtual void BuildAndSendMessageDelayed(Socket* socket, Message& message, bool request) = 0;
    // Answers the sender of a received line: on its TCP connection, or by UDP back to the address
    // and port the datagram came from. Any thread; never waits for the I/O thread.
    virtual void BuildAndSendToSender(Socket* socket, Message& message, bool request) = 0;
    // Raised on the I/O thread for every connection that came up, failed or was lost.
    virtual ObserverSignal<ConnectionResult>& ConnectionResultSignal() = 0;
    // True when the address and port are one of this node's own listening endpoints.
    virtual bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) = 0;
    // True when the MAC text is exactly the MAC of one of this node's interfaces.
    virtual bool IsLocalMacAddress(const std::string& mac) = 0;
    // A stored value changed: the discovery service keeps its disco reply values up to date.
    virtual void OnStorageValueChanged(const std::string& path, const std::string& value) = 0;
    // Runs the work on the I/O thread: at once when called there, else posted. Work posted after
    // delivery has stopped is dropped unrun.
    virtual void RunOnIoThread(std::function<void()> work) = 0;

protected:
    virtual ~IServiceDriver() = default;
};

// The routing step of the driver: emits the record on the signal that `combined` holds for the
// record's command word, so that every observer has run when it returns. False, and nothing
// emitted, when the record has no message or the word has no service. The record's source must
// be the receiving Socket*: services answer by handing it back to BuildAndSendMessage.
bool EmitToService(const MessageMap& combined, MessageSignalData& record);

// A connection in log lines: the last four hexadecimal digits (upper case) of its address.
std::string ConnectionTag(const void* connection);

} // namespace Quenta
