/*
 * Takes event texts from any thread, then numbers, stores and publishes them on one worker thread.
 * log copies the text into a ring slot and bumps a counter the worker sleeps on; the worker pops
 * it, adds a sequence number, writes the record, prunes old ones and calls the subscribers.
 * stateLock guards the numbering and the storage, subscriberLock the subscriber list, and the
 * worker releases the first before taking the second. A last number of 0 means an empty log, so
 * numbering starts at 1 and wraps back to 1. A failed store shows only in the answer of a later
 * log call.
 */
#include "runtime/eventlog.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Veyra {

EventRing::EventRing(std::uint32_t count, std::uint32_t size)
    : slotCount(count),
      mask(count - 1),
      slotSize(size),
      slots(count)
{
    // Masking replaces a modulo only for a power of two: with 8 slots the mask is 7, and write
    // counter 9 lands in slot 1.
    if (count < 2 || (count & (count - 1)) != 0)
        throw std::invalid_argument("event ring slot count must be a power of two");
    for (Slot& slot : slots) {
        slot.buffer = std::make_unique<char[]>(slotSize);
        std::memset(slot.buffer.get(), 0, slotSize);
    }
}

// The length must not exceed slotSize, or the copy overruns the slot and the subtraction below
// wraps; log checks this beforehand.
bool EventRing::push(const char* text, std::uint32_t length)
{
    // Room is reserved before a slot is chosen, so a producer never takes one that is still
    // pending. With 8 slots, a push that finds 7 pending undoes its reservation and fails.
    if (fillCount.fetch_add(1) >= mask) {
        fillCount.fetch_sub(1);
        return false;
    }
    Slot& slot = slots[writeCounter.fetch_add(1) & mask];
    std::memcpy(slot.buffer.get(), text, length);
    std::memset(slot.buffer.get() + length, 0, slotSize - length);
    // The release store pairs with the acquire load in pop: a consumer that sees the flag also
    // sees the whole text.
    slot.ready.store(true, std::memory_order_release);
    return true;
}

bool EventRing::pop(char* out)
{
    if (fillCount.load() == 0)
        return false;
    Slot& slot = slots[readIndex];
    // Producers may finish out of order. The consumer waits for this slot even if later ones are
    // ready, which keeps events in slot order.
    if (!slot.ready.load(std::memory_order_acquire))
        return false;
    std::memcpy(out, slot.buffer.get(), slotSize);
    slot.ready.store(false, std::memory_order_relaxed);
    readIndex = (readIndex + 1) & mask;
    // The count drops last, since this is what lets a producer reuse the slot; sooner, it could
    // overwrite text still being copied.
    fillCount.fetch_sub(1);
    return true;
}

namespace {

constexpr std::uint32_t MaxNumber = std::numeric_limits<std::uint32_t>::max();

bool parseObject(const std::string& text, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &out, &errors))
        return false;
    // Arrays and plain values parse too, but looking up a key, as readPriority does, needs an
    // object.
    return out.isObject();
}

// Only a JSON integer that fits 32 bits unsigned counts; 1.5, -1 and "1" do not.
bool readPriority(const Json::Value& record, std::uint32_t& priority)
{
    // On a const record a missing key yields a null value instead of being inserted, and the type
    // check below rejects it.
    const Json::Value& value = record["priority"];
    if (value.type() != Json::intValue && value.type() != Json::uintValue)
        return false;
    if (!value.isUInt())
        return false;
    priority = value.asUInt();
    return true;
}

std::string writeCompact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Leading blanks allowed, trailing characters ignored; 0 for anything out of range.
std::uint32_t parseLastNumber(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < 0 || value > static_cast<long long>(MaxNumber))
        return 0;
    return static_cast<std::uint32_t>(value);
}

} // namespace

EventLog::EventLog(std::unique_ptr<ILogStorage> logStorage, std::uint32_t slots, std::uint32_t size)
    : ring(slots, size),
      storage(std::move(logStorage)),
      slotCount(slots),
      slotSize(size)
{
    // The thread starts in the body, once all members are built, because run uses the ring, the
    // locks and the storage at once.
    worker = std::thread([this] { run(); });
}

// The caller holds stateLock. Without a stored number lastNumber stays 0, and the first event gets
// number 1.
void EventLog::loadLocked()
{
    if (loaded)
        return;
    loaded = true;
    std::string text;
    if (storage->read(lastNumberKey, text))
        lastNumber = parseLastNumber(text);
}

EventLog::~EventLog()
{
    stop();
}

void EventLog::stop()
{
    std::call_once(stopOnce, [this] {
        // The flag is set before the counter is bumped, so a worker woken by the bump finds it
        // set. Notifying alone would not do: the wait ends only when the value has changed.
        stopping.store(true);
        wakeups.fetch_add(1);
        wakeups.notify_all();
        if (worker.joinable())
            worker.join();
    });
}

bool EventLog::log(const std::string& text)
{
    // The terminating zero takes a byte too: a slot of 256 holds at most 255 characters.
    if (text.size() + 1 > slotSize)
        return false;
    // After stop nothing would ever store it: refuse rather than lose it silently.
    if (stopping.load())
        return false;
    // The answer reports the stores since the last call: take it before this event can be
    // stored, or a quick worker's failure on it would be reported now and then forgotten.
    const bool earlierStoresWent = ok.exchange(true);
    if (!ring.push(text.c_str(), static_cast<std::uint32_t>(text.size() + 1)))
        return false;
    wakeups.fetch_add(1, std::memory_order_release);
    wakeups.notify_one();
    // False here still means that this event was queued; it is an earlier store that failed.
    return earlierStoresWent;
}

void EventLog::run()
{
    // Opening the database may sync the disk several times: here rather than in the builder.
    {
        std::lock_guard lock(stateLock);
        loadLocked();
    }
    std::vector<char> buffer(slotSize);
    for (;;) {
        // The counter is read before the ring is checked. A push that lands after a failed pop
        // changes it, so the wait below returns at once instead of sleeping past the event.
        const std::uint32_t seen = wakeups.load(std::memory_order_acquire);
        if (ring.pop(buffer.data())) {
            // Nothing may escape the worker: a throw here would end the process.
            try {
                std::string text(buffer.data(), strnlen(buffer.data(), slotSize));
                if (store(text))
                    notifySubscribers(text);
            } catch (...) {
                ok.store(false);
            }
            continue;
        }
        if (stopping.load()) {
            // Queued events are stored before the worker ends; a slot still being filled
            // by its producer is waited for.
            if (ring.fillCount.load() == 0)
                return;
            std::this_thread::yield();
            continue;
        }
        wakeups.wait(seen, std::memory_order_acquire);
    }
}

bool EventLog::store(std::string& text)
{
    Json::Value record;
    std::uint32_t priority = 0;
    if (!parseObject(text, record) || !readPriority(record, priority)) {
        ok.store(false);
        return false;
    }

    std::lock_guard lock(stateLock);
    loadLocked();
    // An event below the minimum is dropped without counting as a failure, and it uses up no
    // number.
    if (priority < minPriority)
        return false;
    lastNumber = lastNumber == MaxNumber ? 1 : lastNumber + 1;
    record["seqno"] = Json::Value(static_cast<Json::UInt>(lastNumber));
    text = writeCompact(record);
    // The record goes first: if the process ends between the two writes, the stored number still
    // names the previous record, and the next start gives this number out again.
    if (!storage->write(recordKey(lastNumber), text) || !storage->write(lastNumberKey, std::to_string(lastNumber))) {
        ok.store(false);
        return false;
    }
    prune();
    return true;
}

void EventLog::prune()
{
    if (maxEvents == 0)
        return;
    // The newest number to drop: with lastNumber 1005 and maxEvents 1000 it is 5, so 6 to 1005
    // stay. The loop then goes down until a removal fails, so a lowered limit clears the whole
    // backlog. A limit of 0 keeps everything.
    std::uint32_t number = lastNumber - maxEvents;
    for (;;) {
        if (number == 0)
            number = MaxNumber;
        if (number == lastNumber)
            return;
        if (!storage->remove(recordKey(number)))
            return;
        --number;
    }
}

void EventLog::notifySubscribers(const std::string& record)
{
    // The lock is held during the callbacks, so a callback must not subscribe or unsubscribe here.
    // In return, once unsubscribe has returned on another thread, the callback is no longer
    // running.
    std::lock_guard lock(subscriberLock);
    for (Subscriber& subscriber : subscribers) {
        try {
            subscriber.callback(record);
        } catch (...) {
            // One failing subscriber must not keep the record from the others.
        }
    }
}

bool EventLog::getEvents(std::int64_t range, std::uint32_t minimum, std::vector<std::string>& out)
{
    constexpr std::int64_t limit = MaxNumber;
    if (range < -limit || range > limit)
        return false;
    out.clear();
    if (range == 0)
        return true;

    std::lock_guard lock(stateLock);
    loadLocked();
    if (lastNumber == 0)
        return true;
    // For a negative range the sum wraps on purpose: last number 10 and range -3 give 8, so 10, 9
    // and 8 are read. Asking for more than exist gives a number that is not reached, and the first
    // failed read ends the walk.
    const std::uint32_t stop = range > 0
                                   ? static_cast<std::uint32_t>(range)
                                   : static_cast<std::uint32_t>(lastNumber + static_cast<std::uint32_t>(range) + 1u);
    std::uint32_t number = lastNumber;
    for (;;) {
        std::string text;
        if (!storage->read(recordKey(number), text))
            break;
        Json::Value record;
        std::uint32_t priority = 0;
        // One unreadable record fails the whole call; out may then hold part of the result, newest
        // first.
        if (!parseObject(text, record) || !readPriority(record, priority))
            return false;
        if (priority >= minimum)
            out.push_back(std::move(text));
        if (number == stop)
            break;
        number = number == 1 ? MaxNumber : number - 1;
    }
    std::reverse(out.begin(), out.end());
    return true;
}

bool EventLog::clear()
{
    std::lock_guard lock(stateLock);
    loadLocked();
    if (lastNumber == 0)
        return false;
    const bool cleared = storage->clearAll(lastNumber, recordPrefix, lastNumberKey);
    // Numbering restarts at 1 only if the storage was really cleared; otherwise it goes on after
    // the old records.
    if (cleared)
        lastNumber = 0;
    return cleared;
}

std::uint32_t EventLog::lastSeqNo()
{
    std::lock_guard lock(stateLock);
    loadLocked();
    return lastNumber;
}

bool EventLog::setMaxEvents(std::uint32_t count)
{
    std::lock_guard lock(stateLock);
    loadLocked();
    maxEvents = count;
    // Pruning at once applies a lower limit without waiting for the next event.
    prune();
    return true;
}

void EventLog::setMinPriority(std::uint32_t priority)
{
    std::lock_guard lock(stateLock);
    // Checked when an event is stored, not when it is logged, so it also applies to events already
    // queued.
    minPriority = priority;
}

void EventLog::subscribe(const std::string& name, std::function<void(const std::string&)> callback)
{
    std::lock_guard lock(subscriberLock);
    // A name is held once: subscribing again replaces the callback and keeps its place in the
    // calling order.
    for (Subscriber& subscriber : subscribers)
        if (subscriber.name == name) {
            subscriber.callback = std::move(callback);
            return;
        }
    subscribers.push_back({name, std::move(callback)});
}

void EventLog::unsubscribe(const std::string& name)
{
    std::lock_guard lock(subscriberLock);
    std::erase_if(subscribers, [&](const Subscriber& subscriber) { return subscriber.name == name; });
}

SqlEventLog::SqlEventLog(std::uint32_t slots, std::uint32_t size, const std::string& databasePath)
    : EventLog(std::make_unique<SqlLogStorage>(databasePath), slots, size)
{}

} // namespace Veyra
