#include "device/device_line_router.h"

#include "messages/message.h"
#include "messages/message_forward_info.h"

#include <functional>

namespace Quenta {

namespace {
// Pairs seen beyond this many per attached handle are forgotten at once: connections come and
// go, and a peer may vary the header source at will.
constexpr std::size_t kPairsPerEntry = 2;
constexpr std::size_t kPairsSpare = 256;
} // namespace

std::size_t DeviceLineRouter::KeyHash::operator()(const Key& key) const
{
    return std::hash<const void*>()(key.source) ^ (std::hash<std::string>()(key.from) * 31);
}

DeviceLineRouter::~DeviceLineRouter()
{
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& [name, word] : words_)
        word->upstream.disconnect();
}

boost::signals2::connection DeviceLineRouter::Attach(IServiceBase& service, const std::string& word,
                                                     const std::shared_ptr<ILineOwner>& owner, MessageHandler handler)
{
    if (!owner || !handler)
        return {};
    std::shared_ptr<Word> target;
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::shared_ptr<Word>& slot = words_[{&service, word}];
        // A slot whose signal has gone belonged to a service that no longer exists.
        if (!slot || !slot->upstream.connected()) {
            auto made = std::make_shared<Word>();
            std::weak_ptr<Word> weak = made;
            std::shared_ptr<Counts> counts = counts_;
            made->upstream = service.ConnectMessageHandler(word, [weak, counts](MessageSignalData& data) {
                if (const auto live = weak.lock())
                    Deliver(*live, *counts, data);
            });
            if (!made->upstream.connected()) {
                words_.erase({&service, word});
                return {};
            }
            slot = made;
        }
        target = slot;
    }
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->handlers = std::make_shared<boost::signals2::signal<void(MessageSignalData&)>>();
    boost::signals2::connection connection = entry->handlers->connect(std::move(handler));
    std::lock_guard<std::mutex> lock(target->lock);
    std::erase_if(target->entries, [](const EntryPtr& e) { return !e->Live(); });
    // The new handle may own pairs already seen: it is asked at their next line.
    entry->order = ++target->attached;
    target->entries.push_back(std::move(entry));
    return connection;
}

std::vector<DeviceLineRouter::EntryPtr> DeviceLineRouter::Matching(const std::vector<EntryPtr>& candidates,
                                                                   Counts& counts, const MessageForwardInfo& header,
                                                                   const std::string& from, const TcpSocket* source)
{
    std::vector<EntryPtr> out;
    for (const EntryPtr& entry : candidates) {
        if (entry->handlers->empty())
            continue;
        const std::shared_ptr<ILineOwner> owner = entry->owner.lock();
        if (!owner)
            continue;
        counts.checks.fetch_add(1, std::memory_order_relaxed);
        if (owner->OwnsLine(header, from, source))
            out.push_back(entry);
    }
    return out;
}

bool DeviceLineRouter::AllMatch(const std::vector<EntryPtr>& candidates, Counts& counts,
                                const MessageForwardInfo& header, const std::string& from, const TcpSocket* source)
{
    bool all = true;
    for (const EntryPtr& entry : candidates) {
        if (entry->handlers->empty()) {
            all = false;
            continue;
        }
        const std::shared_ptr<ILineOwner> owner = entry->owner.lock();
        if (!owner) {
            all = false;
            continue;
        }
        counts.checks.fetch_add(1, std::memory_order_relaxed);
        if (!owner->OwnsLine(header, from, source))
            all = false;
    }
    return all;
}

void DeviceLineRouter::Deliver(Word& word, Counts& counts, MessageSignalData& data)
{
    const Message* message = data.Command();
    const TcpSocket* source = data.ConnHandle().get();
    // A datagram comes over no handle's connection.
    if (!message || !source)
        return;
    const MessageForwardInfo& header = message->ForwardInfo();
    Key key{source, header.IsEmpty() ? std::string() : header.GetSource()};
    // A header that names no source names no handle.
    if (!header.IsEmpty() && key.from.empty())
        return;

    std::vector<EntryPtr> owners;
    std::vector<EntryPtr> later; // attached since the pair's owners were asked
    uint64_t asked = 0;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(word.lock);
        const auto found = word.owners.find(key);
        if (found != word.owners.end()) {
            owners = found->second.entries;
            known = true;
            // Handles keep the order they came in: the later ones are at the end.
            for (auto e = word.entries.rbegin(); e != word.entries.rend() && (*e)->order > found->second.asked; ++e)
                later.push_back(*e);
            asked = word.attached;
            if (!later.empty())
                found->second.asked = asked;
        }
    }
    if (known) {
        // A handle let the pair go (or went): ask every handle again. The list stays as it is
        // otherwise, not made anew for every line.
        known = AllMatch(owners, counts, header, key.from, source);
        if (known && !later.empty()) {
            const std::vector<EntryPtr> added = Matching(later, counts, header, key.from, source);
            if (!added.empty()) {
                owners.insert(owners.end(), added.begin(), added.end());
                std::lock_guard<std::mutex> lock(word.lock);
                if (const auto found = word.owners.find(key); found != word.owners.end())
                    found->second = Owners{owners, asked};
            }
        }
    }
    if (!known) {
        std::vector<EntryPtr> all;
        {
            std::lock_guard<std::mutex> lock(word.lock);
            std::erase_if(word.entries, [](const EntryPtr& e) { return !e->Live(); });
            all = word.entries;
            asked = word.attached;
        }
        counts.scans.fetch_add(1, std::memory_order_relaxed);
        owners = Matching(all, counts, header, key.from, source);
        std::lock_guard<std::mutex> lock(word.lock);
        // Unowned pairs are not kept: a handle may take the connection a moment later.
        if (owners.empty()) {
            word.owners.erase(key);
        } else {
            if (word.owners.size() >= word.entries.size() * kPairsPerEntry + kPairsSpare)
                word.owners.clear();
            word.owners[std::move(key)] = Owners{owners, asked};
        }
    }
    for (const EntryPtr& entry : owners)
        (*entry->handlers)(data);
}

} // namespace Quenta
