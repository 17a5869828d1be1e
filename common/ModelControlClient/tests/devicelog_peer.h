/*
 * Simulates devices with stored logs and passes their rows to subscribed callbacks from one worker
 * thread. OnLog queues a subscription task; when it runs, the device picks its backlog and sends
 * it, and later calls to Log queue matching rows behind it. Cancelling a subscription queues the
 * matching stop. Device state is guarded by the recursive lock and the task queue by taskLock, and
 * tasks run in the order they were posted. Because the work is asynchronous, a test calls Drain
 * before it checks rows or counters.
 */
#pragma once
// A recording stand-in for the protocol bridge's log facets and the devices behind it: each device
// keeps its stored log and answers "sublog" (mark, priority) and "unsublog" as a loudspeaker does,
// delivering rows on a driver thread of its own.

#include "devicelogs/quentadriverevents.h"
#include "devicelogs/quentalogger.h"

#include "devicelogstore/logstore/devicerecordlookup.h"
#include "devicelogstore/logstore/event.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DeviceLogTest {

using namespace Veyra;

struct Row {
    uint64_t seq;
    int64_t time;
    uint32_t priority;
    std::string category;
    std::string event;
};

class PeerBridge : public quentaLogger, public quentaDriverEvents, public DeviceRecordLookup {
public:
    struct Device {
        CNetDeviceInfo info;
        std::vector<Row> rows;
        LogRowCallback callback; // kept after "unsublog", as a device does
        bool subscribed = false;
        int priority = 0;
        int sublogs = 0;
        int64_t lastMark = 0;
        // Backlog rows sent for a mark below -1 before the device stops answering; -1 sends all.
        int backlogLimit = -1;
    };

    PeerBridge() : driver([this] { RunDriver(); }) {}
    ~PeerBridge() override
    {
        // The map is emptied into a local first, because cancelling a subscription erases its
        // entry from the member map. Looping over that map directly would invalidate the iterator
        // and could free the subscription during its own call.
        std::map<std::string, std::shared_ptr<Subscription>> held;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            held.swap(subscriptions);
        }
        for (auto& [uid, subscription] : held)
            subscription->Unsubscribe();
        {
            // Set only after the cancellations, so the stop tasks they queue still run before the
            // thread ends.
            std::lock_guard<std::mutex> guard(taskLock);
            stopping = true;
        }
        wake.notify_all();
        driver.join();
    }

    void AddDevice(const std::string& guid, const std::string& name, const std::string& model, bool connected = true)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        Device device;
        device.info = CNetDeviceInfo(guid);
        device.info.name = name;
        device.info.model = model;
        device.info.connected = connected;
        // Adding a known GUID again replaces the device, including its rows, callback and
        // counters.
        devices[guid] = device;
    }

    // The device logs a row; a subscribed client at or below its priority receives it.
    void Log(const std::string& guid, uint32_t priority, const std::string& event, const std::string& category = "DVC")
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        auto& device = devices.at(guid);
        // Numbering starts at 1 and time advances by one per row: the third row has seq 3 and time
        // 1700000002.
        Row row{device.rows.size() + 1, 1700000000 + static_cast<int64_t>(device.rows.size()), priority, category,
                event};
        device.rows.push_back(row);
        // The row is stored either way. With a subscription at priority 2, rows of priority 2 and
        // 3 are sent and one of priority 1 is only kept. The task holds copies, so a row already
        // queued still arrives after the subscription ends.
        if (device.subscribed && static_cast<int>(priority) >= device.priority)
            Post([callback = device.callback, row] { Deliver(callback, row); });
    }

    void SetBacklogLimit(const std::string& guid, int limit)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        devices.at(guid).backlogLimit = limit;
    }

    Device Snapshot(const std::string& guid)
    {
        // Returns a copy, so the caller can read it without the lock while the worker goes on
        // changing the device.
        std::lock_guard<std::recursive_mutex> guard(lock);
        return devices.at(guid);
    }

    // Waits until every task posted so far has run on the driver thread.
    void Drain()
    {
        std::mutex doneLock;
        std::condition_variable doneWake;
        bool done = false;
        Post([&] {
            std::lock_guard<std::mutex> guard(doneLock);
            done = true;
            // Notified with doneLock held, so the waiter cannot return and destroy doneWake during
            // this call.
            doneWake.notify_all();
        });
        std::unique_lock<std::mutex> guard(doneLock);
        doneWake.wait(guard, [&] { return done; });
    }

    // Raised on the calling thread with no lock of ours held, as the bridge raises them: handlers
    // call back into OnLog and FindDeviceRecord, which take the lock.
    void RaiseMatch(const std::string& guid, bool matched)
    {
        matchEvent->Raise(this, MatchStatusChangedEventArgs{guid, matched});
    }
    void RaiseConnection(const std::string& guid, bool connected)
    {
        // Raises the event only. The stored record keeps the connected value given to AddDevice,
        // and FindDeviceRecord goes on reporting it.
        connectionEvent->Raise(this, ConnectionStatusChangedEventArgs{guid, connected});
    }

    // quentaLogger
    std::weak_ptr<Subscription> OnLog(const std::string& uid, int64_t mark, int priority,
                                      LogRowCallback callback) override
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto found = devices.find(uid);
        if (found == devices.end())
            return std::weak_ptr<Subscription>();
        if (const auto current = subscriptions.find(uid); current != subscriptions.end()) {
            // This copy keeps the old subscription alive while its cancel function erases the map
            // entry. That function takes the lock again on this thread, hence the recursive mutex,
            // and its stop task is queued before the new start, so the new subscription wins.
            auto held = current->second;
            held->Unsubscribe();
        }
        found->second.callback = std::move(callback);
        Post([this, uid, mark, priority] { SubLog(uid, mark, priority); });
        // The map owns the subscription and the client gets only a weak pointer, which expires
        // once the subscription is cancelled and no one else holds it.
        auto subscription = std::make_shared<Subscription>([this, uid] {
            std::lock_guard<std::recursive_mutex> guard(lock);
            Post([this, uid] { UnsubLog(uid); });
            subscriptions.erase(uid);
        });
        subscriptions[uid] = subscription;
        return subscription;
    }

    // quentaDriverEvents
    Event<quentaDriverEvents, OnlineStatusChangedEventArgs>& GetOnlineStatusEvent() override { return *onlineEvent; }
    Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>& GetConnectionStatusEvent() override
    {
        return *connectionEvent;
    }
    Event<quentaDriverEvents, MatchStatusChangedEventArgs>& GetMatchStatusEvent() override { return *matchEvent; }

    // DeviceRecordLookup
    std::shared_ptr<const CNetDeviceInfo> FindDeviceRecord(const std::string& guid) override
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto found = devices.find(guid);
        if (found == devices.end())
            return nullptr;
        return std::make_shared<CNetDeviceInfo>(found->second.info);
    }

private:
    static void Deliver(const LogRowCallback& callback, const Row& row)
    {
        if (callback)
            callback(row.seq, row.time, row.priority, row.category, row.event);
    }

    // The backlog is chosen under the lock and delivered without it, as a device's rows reach the
    // bridge's callback with no lock of the bridge held.
    void SubLog(const std::string& uid, int64_t mark, int priority)
    {
        LogRowCallback callback;
        std::vector<Row> backlog;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            // A row logged after this choice is not in the backlog; it is queued as a task of its
            // own and arrives after the backlog.
            if (!ChooseBacklog(uid, mark, priority, backlog))
                return;
            callback = devices.at(uid).callback;
        }
        for (const auto& row : backlog)
            Deliver(callback, row);
    }

    // Under the lock: records the "sublog"; false when the priority is refused.
    bool ChooseBacklog(const std::string& uid, int64_t mark, int priority, std::vector<Row>& backlog)
    {
        auto& device = devices.at(uid);
        // Counted before the priority check, so a refused attempt also shows in sublogs and
        // lastMark.
        ++device.sublogs;
        device.lastMark = mark;
        if (priority >= 5) { // "Invalid priority"
            device.subscribed = false;
            return false;
        }
        device.subscribed = true;
        device.priority = priority;
        // Filtering by priority comes first, so a negative mark counts only rows the client wants.
        // With priorities 1, 3, 1, 3, priority 2 and mark -2, rows 2 and 4 are sent.
        std::vector<Row> wanted;
        for (const auto& row : device.rows) {
            if (static_cast<int>(row.priority) >= priority)
                wanted.push_back(row);
        }
        // A positive mark is the first sequence number to send, inclusive: of five wanted rows,
        // mark 4 sends 4 and 5. Mark 0 sends no backlog, only rows logged from now on.
        if (mark > 0) {
            for (const auto& row : wanted) {
                if (row.seq >= static_cast<uint64_t>(mark))
                    backlog.push_back(row);
            }
        } else if (mark < 0) {
            // Capped at the rows available, so mark -10 with three rows sends three and does not
            // step before the beginning.
            const size_t count = std::min(wanted.size(), static_cast<size_t>(-mark));
            backlog.assign(wanted.end() - static_cast<std::ptrdiff_t>(count), wanted.end());
            // Cuts from the newest end: five rows, mark -4 and limit 2 choose rows 2 to 5 and send
            // 2 and 3. The device stays subscribed, so new rows still arrive.
            if (mark < -1 && device.backlogLimit >= 0 && backlog.size() > static_cast<size_t>(device.backlogLimit))
                backlog.resize(static_cast<size_t>(device.backlogLimit));
        }
        return true;
    }

    void UnsubLog(const std::string& uid)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        devices.at(uid).subscribed = false;
    }

    void Post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> guard(taskLock);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }

    void RunDriver()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> guard(taskLock);
                wake.wait(guard, [this] { return stopping || !tasks.empty(); });
                // The wait ends with an empty queue only when stopping is set, so tasks still
                // queued at shut-down run first.
                if (tasks.empty())
                    return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs with taskLock released, since a task may call Post, which takes it.
            task();
        }
    }

public:
    // Where both locks are needed, this one is taken before taskLock; keep that order to avoid a
    // deadlock.
    std::recursive_mutex lock;
    std::map<std::string, Device> devices;
    std::map<std::string, std::shared_ptr<Subscription>> subscriptions;

private:
    std::shared_ptr<Event<quentaDriverEvents, OnlineStatusChangedEventArgs>> onlineEvent =
        Event<quentaDriverEvents, OnlineStatusChangedEventArgs>::Create();
    std::shared_ptr<Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>> connectionEvent =
        Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>::Create();
    std::shared_ptr<Event<quentaDriverEvents, MatchStatusChangedEventArgs>> matchEvent =
        Event<quentaDriverEvents, MatchStatusChangedEventArgs>::Create();
    std::mutex taskLock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    // Must stay the last member: the thread starts at once and uses the queue, the condition
    // variable and the flag declared above it.
    std::thread driver;
};

} // namespace DeviceLogTest
