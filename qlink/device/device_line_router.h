#pragma once
// Hands each received line of a command word to the device handles it belongs to, found by its
// connection and header source instead of asking every handle. One per driver, shared by its
// device handles. Threads: Attach from any thread; lines arrive on the driver's I/O threads.
// Handlers run with no lock of the router held.

#include "messages/message_map.h"
#include "qlink_export.h"
#include "services/service_base.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quenta {

class MessageForwardInfo;
class TcpSocket;

// What the router asks of a handle: does this line belong to it. `from` is the header's source,
// empty when the line has no header.
class QLINK_API ILineOwner {
public:
    virtual bool OwnsLine(const MessageForwardInfo& header, const std::string& from, const TcpSocket* source) = 0;

protected:
    virtual ~ILineOwner() = default;
};

class DeviceLineRouter {
public:
    DeviceLineRouter() = default;
    ~DeviceLineRouter();
    DeviceLineRouter(const DeviceLineRouter&) = delete;
    DeviceLineRouter& operator=(const DeviceLineRouter&) = delete;

    // Attaches the owner's handler to the word of the service. The connection disconnects it;
    // an empty connection when the service does not serve the word.
    boost::signals2::connection Attach(IServiceBase& service, const std::string& word,
                                       const std::shared_ptr<ILineOwner>& owner, MessageHandler handler);
    // Owner checks made so far, over all words: a line of a known connection costs one.
    uint64_t OwnerChecks() const { return counts_->checks.load(std::memory_order_relaxed); }
    // Lines for which every attached owner was asked.
    uint64_t FullScans() const { return counts_->scans.load(std::memory_order_relaxed); }

private:
    struct Entry {
        std::weak_ptr<ILineOwner> owner;
        std::shared_ptr<boost::signals2::signal<void(MessageSignalData&)>> handlers;
        uint64_t order = 0; // its place among the word's attachments, from 1
        bool Live() const { return !owner.expired() && !handlers->empty(); }
    };
    using EntryPtr = std::shared_ptr<Entry>;
    struct Key {
        const TcpSocket* source;
        std::string from;
        bool operator==(const Key& other) const { return source == other.source && from == other.from; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    // Which handles took a (connection, source) pair, asked of every handle attached up to `asked`.
    struct Owners {
        std::vector<EntryPtr> entries;
        uint64_t asked = 0;
    };
    // The handles attached to one word of one service (in the order they came), and which of them
    // took each recent (connection, source) pair. A handle attached later is asked about a known
    // pair when a line of it comes: a device that connects does not make every other device's
    // next line ask every handle again.
    struct Word {
        std::mutex lock;
        std::vector<EntryPtr> entries;
        std::unordered_map<Key, Owners, KeyHash> owners;
        uint64_t attached = 0; // the order of the last handle attached
        boost::signals2::connection upstream;
    };

    struct Counts {
        std::atomic<uint64_t> checks{0};
        std::atomic<uint64_t> scans{0};
    };

    // The word's slot on the service's signal holds the word and the counts, not the router.
    static void Deliver(Word& word, Counts& counts, MessageSignalData& data);
    static std::vector<EntryPtr> Matching(const std::vector<EntryPtr>& candidates, Counts& counts,
                                          const MessageForwardInfo& header, const std::string& from,
                                          const TcpSocket* source);
    // Whether every one of them still takes the pair (each is asked, as Matching asks).
    static bool AllMatch(const std::vector<EntryPtr>& candidates, Counts& counts, const MessageForwardInfo& header,
                         const std::string& from, const TcpSocket* source);

    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
    std::mutex lock_; // guards words_
    std::map<std::pair<IServiceBase*, std::string>, std::shared_ptr<Word>> words_;
};

} // namespace Quenta
