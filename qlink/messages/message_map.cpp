#include "messages/message_map.h"

#include "util/json_text.h"

namespace Quenta {

MessageSignalData::MessageSignalData(void* source, std::shared_ptr<TcpSocket> connection, bool reliable,
                                     const std::string&, std::unique_ptr<Message> message)
    : source_(source),
      connection_(std::move(connection)),
      reliable_(reliable),
      message_(std::move(message))
{}

MessageSignalData::~MessageSignalData() = default;

void MessageSignalData::ReplaceCommand(std::unique_ptr<Message> message)
{
    message_ = std::move(message);
}

MessageMapEntry::MessageMapEntry(const char* word, MessageSignal* signal, MessageCreator creator)
    : word_(word ? AsciiLower(word) : std::string()),
      signal_(signal),
      creator_(std::move(creator))
{}

void MessageMap::Insert(const MessageMapEntry& entry)
{
    entries_.insert_or_assign(AsciiLower(entry.Word()), entry);
}

MessageMapEntry MessageMap::Find(const char* word) const
{
    if (!word)
        return MessageMapEntry();
    std::string_view key(word);
    if (!key.empty() && key.front() == '@')
        key.remove_prefix(1);
    const auto it = entries_.find(AsciiLower(key));
    return it == entries_.end() ? MessageMapEntry() : it->second;
}

std::vector<MessageMapEntry> MessageMap::Entries() const
{
    std::vector<MessageMapEntry> out;
    out.reserve(entries_.size());
    for (const auto& [word, entry] : entries_)
        out.push_back(entry);
    return out;
}

void GiveEntriesTo(const MessageMap& map, ICombineMessageSignalMaps* receiver)
{
    if (!receiver)
        return;
    for (const auto& entry : map.Entries())
        receiver->CombineMessageSignalMap(entry);
}

void CombineEntry(MessageMap& combined, const MessageMapEntry& entry)
{
    if (combined.Find(entry.Word().c_str()).Signal() == nullptr)
        combined.Insert(entry);
}

} // namespace Quenta
