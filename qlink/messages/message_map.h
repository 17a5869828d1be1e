#pragma once

#include "messages/message.h"
#include "messages/observer_signal.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class TcpSocket;
class MessageSignalData;

// The signal through which a service receives the messages of its command words.
using MessageSignal = ObserverSignal<MessageSignalData>;
// Makes a default instance of a command class.
using MessageCreator = std::function<std::unique_ptr<Message>()>;

// The delivery record of a received message: the message (owned), the socket it came over and
// the connection for TCP. Created by the driver and handed to one service on the I/O thread.
class MessageSignalData {
public:
    MessageSignalData(void* source, std::shared_ptr<TcpSocket> connection, bool reliable, const std::string& rawText,
                      std::unique_ptr<Message> message);
    MessageSignalData(const MessageSignalData&) = delete;
    MessageSignalData& operator=(const MessageSignalData&) = delete;
    ~MessageSignalData();

    void* Source() const { return source_; }
    std::shared_ptr<TcpSocket> ConnHandle() const { return connection_; }
    bool IsReliableTransport() const { return reliable_; }
    const Message* Command() const { return message_.get(); }
    Message* GetCommand() { return message_.get(); }
    bool Duplicate() const { return duplicate_; }
    void SetDuplicate(bool duplicate = true) { duplicate_ = duplicate; }
    // Destroys the carried message and takes the new one.
    void ReplaceCommand(std::unique_ptr<Message> message);

private:
    void* source_;
    std::shared_ptr<TcpSocket> connection_;
    bool reliable_;
    std::unique_ptr<Message> message_;
    bool duplicate_ = false;
};

// One command word of a service: the word (lower-cased), the service's signal and the creator of
// the word's command class. A copyable value; the signal belongs to the service.
class MessageMapEntry {
public:
    MessageMapEntry() = default;
    MessageMapEntry(const char* word, MessageSignal* signal, MessageCreator creator);

    const std::string& Word() const { return word_; }
    MessageSignal* Signal() const { return signal_; }
    const MessageCreator& Creator() const { return creator_; }
    bool IsEmpty() const { return signal_ == nullptr; }

private:
    std::string word_;
    MessageSignal* signal_ = nullptr;
    MessageCreator creator_;
};

// Command word to entry, in ascending byte order of the word. Each service builds its own in
// its constructor and does not change it afterwards; the driver owns a combined one.
class MessageMap {
public:
    void Insert(const MessageMapEntry& entry);
    // A leading "@" is skipped, the rest lower-cased; a miss gives an empty entry.
    MessageMapEntry Find(const char* word) const;
    std::vector<MessageMapEntry> Entries() const;
    size_t Size() const { return entries_.size(); }

private:
    std::map<std::string, MessageMapEntry> entries_;
};

class ICombineMessageSignalMaps;

// Implemented by every service that owns command words: hands its entries, in word order, to
// the driver when the service is attached.
class IGiveMessageMapToMessageReceiver {
public:
    virtual ~IGiveMessageMapToMessageReceiver() = default;
    virtual void GiveMessageMap(ICombineMessageSignalMaps* receiver) = 0;
};

// Implemented by the driver, which combines the services' maps into one; the first service to
// register a word keeps it.
class ICombineMessageSignalMaps {
public:
    virtual ~ICombineMessageSignalMaps() = default;
    virtual void CombineMessageSignalMap(const MessageMapEntry& entry) = 0;
};

// Passes every entry of `map` to `receiver` in word order; nothing for a null receiver.
void GiveEntriesTo(const MessageMap& map, ICombineMessageSignalMaps* receiver);

// The combining rule of ICombineMessageSignalMaps: inserts the entry only when `combined` holds
// no signal for its word.
void CombineEntry(MessageMap& combined, const MessageMapEntry& entry);

} // namespace Quenta
