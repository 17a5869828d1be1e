#pragma once

#include "log/quenta_log.h"
#include "services/isubscriptionservice.h"
#include "transport/connection_result.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class ContainerFormatValue;
class MultiPublishValue;
class MultiSetGetWorker;
class PollSubscription;

// Owns "subscribe", "unsubscribe", "subscribepoll", "unsubscribepoll", "poll", "publish", "log",
// "sublog" and "unsublog" (and answers the "publishers" list): it keeps, per peer connection, the
// values, polled groups and event log that peer follows, publishes changes of the storage to
// them, and sends the same words to devices for the device objects. One per driver, created and
// owned by it. The three tables belong to the driver's I/O thread: requests and connection events
// arrive there, and value changes, log rows and removals from other threads are posted to it.
class SubscriptionService : public IServiceBaseImpl<ISubscriptionService>,
                            public IGiveMessageMapToMessageReceiver,
                            public ISignalObserver<ConnectionResult>,
                            public ISignalObserver<MessageSignalData>,
                            public QuentaLoggable {
public:
    // What one peer connection may hold; past it the request is refused with an error.
    static constexpr size_t kMaxPolledSubscriptions = 1024;
    static constexpr size_t kMaxPollTargets = 4096;
    // Group names whose poll is kept made (they are this side's own, a few a device).
    static constexpr size_t kMaxHeldPolls = 8192;

    // Either may be null: without a driver nothing is sent or answered; without a storage
    // requests are answered with "No storage layer found" and nothing is published. The service
    // makes itself the storage's event handler, and unmakes itself when it goes.
    SubscriptionService(IServiceDriver* driver, std::shared_ptr<IStorage> storage);
    ~SubscriptionService() override;
    SubscriptionService(const SubscriptionService&) = delete;
    SubscriptionService& operator=(const SubscriptionService&) = delete;

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    // Answers every request of its words (replies pass by untouched for the device objects).
    void OnSignal(MessageSignalData& data) override;
    // A lost connection takes everything it subscribed with it.
    void OnSignal(ConnectionResult& result) override;

    void PublishLogRowText(const std::string& text) override;
    void SendSubscribe(TcpSocket* connection, const char* path, const char* format) override;
    void SendUnsubscribe(TcpSocket* connection, const char* path) override;
    void SendMultiSubscribe(TcpSocket* connection, ObjectParamContainer& tree,
                            const MessageForwardInfo& forwardInfo) override;
    void SendMultiUnsubscribe(TcpSocket* connection, ObjectParamContainer& tree,
                              const MessageForwardInfo& forwardInfo) override;
    void SendSubscribePoll(TcpSocket* connection, const char* name, const std::vector<std::string>& targets,
                           const MessageForwardInfo& forwardInfo, const char* format) override;
    void SendUnsubscribePoll(TcpSocket* connection, const MessageForwardInfo& forwardInfo, const char* name) override;
    void SendPoll(TcpSocket* connection, const char* name, const MessageForwardInfo& forwardInfo) override;
    void SendListPublishers(TcpSocket* connection, const MessageForwardInfo& forwardInfo) override;
    void PublishLogRow(const LOGROW& row) override;
    void SendLogRow(TcpSocket* connection, const LOGROW& row, const MessageForwardInfo& forwardInfo) override;
    void SendSubLog(TcpSocket* connection, int64_t mark, uint32_t priority,
                    const MessageForwardInfo& forwardInfo) override;
    void SendUnsubLog(TcpSocket* connection, const MessageForwardInfo& forwardInfo) override;
    void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag,
                      std::weak_ptr<IStorage> source) override;
    void ValueChanged(const char* path, const char* format, const char* value, bool flag,
                      std::weak_ptr<IStorage> source) override;
    void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag) override;
    void ValueChanged(const char* path, const char* format, const char* value, bool flag) override;
    void RemoveConnection(TcpSocket* connection) override;
    void BeginChanges() override;
    void EndChanges() override;

    // From the driver's shutdown on: requests get no answer and changes publish nothing, while
    // lost connections still clean the tables.
    void Finalize();

    // How much the tables hold; only on the I/O thread (tests and diagnostics).
    struct Counts {
        size_t paths = 0;           // paths with value subscriptions
        size_t valueEntries = 0;    // (path, format, connection) entries
        size_t pollConnections = 0; // connections holding polled subscriptions
        size_t logSubscribers = 0;
    };
    Counts TableCounts() const;
    // Whether any connection follows the changes of the path; only on the I/O thread (tests and
    // diagnostics).
    bool HasSubscribers(const std::string& path) const;

private:
    // One peer's polled group: the accepted paths in request order, read in one format.
    struct PolledSubscription {
        std::vector<std::string> paths;
        MessageForwardInfo forwardInfo;
        std::string format;
    };
    // One peer following this node's event log.
    struct LogSubscriber {
        int32_t level = 0; // rows of this priority and above go out
        int64_t mark = 0;
        MessageForwardInfo forwardInfo;
    };
    using ValueSubscriptions = std::map<std::string, std::map<std::string, std::map<ConnectionId, MessageForwardInfo>>>;

    // Runs the work on the I/O thread, or at once without a driver; never after destruction.
    void OnIoThread(std::function<void()> work);
    void Reply(MessageSignalData& data, Message& reply);
    void Send(TcpSocket* connection, Message& request);

    void AddSubscriptionPrepareReply(MessageSignalData& data, MultiSetGetWorker& request);
    void RemoveSubscriptions(MessageSignalData& data, MultiSetGetWorker& request);
    // The request's targets with the storage's values and verdicts, or each with `failure`.
    void ReadTargets(MultiSetGetWorker& request, ObjectParamContainer& tree);
    void VerifySubscriptionTargets(ObjectParamContainer& tree);
    void AddDynamicAttributes(const std::string& path, ContainerFormatValue& set);
    void AddSubscriber(const ConnectionId& connection, const std::string& path, const std::string& format,
                       const MessageForwardInfo& forwardInfo);
    void RemoveSubscriber(const ConnectionId& connection, const std::string& path, const std::string& format);
    void RemoveConnectionNow(const ConnectionId& connection);
    void AddPolledSubscription(MessageSignalData& data);
    void PollValues(MessageSignalData& data);
    void RemovePolledSubscription(MessageSignalData& data);
    void ReplyListPublishers(MessageSignalData& data);
    void Publish(const std::string& path, const std::string& value, bool flag);
    struct Change {
        std::string path;
        std::string value;
        bool flag = false;
    };
    // Changes told together: per connection one publication for each run of the same flag.
    void PublishTogether(const std::vector<Change>& changes);
    // The subscriptions of a changed path (of its object, for an attribute), per connection;
    // null when nobody subscribed it.
    using FormatsByConnection = std::map<ConnectionId, std::vector<std::pair<std::string, MessageForwardInfo>>>;
    bool SubscribersOf(const std::string& path, FormatsByConnection& byConnection);
    // The path's value in each format into the publication, the forward header of the last;
    // `typed`: as the storage's JSON value (a publication of several paths writes each group as
    // one object, which keeps numbers numbers only so), else as its text and type.
    void AddCurrentValues(MultiPublishValue& publication, const std::string& path,
                          const std::vector<std::pair<std::string, MessageForwardInfo>>& formats, bool typed);

    void StoreLogRow(MessageSignalData& data);
    void AddLogSubscriber(MessageSignalData& data);
    void RemoveLogSubscriber(MessageSignalData& data);
    void ReplayStoredLogRows(const ConnectionId& connection, int64_t mark, uint32_t priority);
    void FanOut(const LOGROW& row);
    void SendLogRowTo(const ConnectionId& connection, const LogSubscriber& subscriber, const LOGROW& row);

    IServiceDriver* const driver;
    const std::shared_ptr<IStorage> storage;
    std::atomic<bool> finalized{false};
    // Work posted to the I/O thread runs only while this lives.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    ValueSubscriptions valueSubscriptions;
    std::map<ConnectionId, std::map<std::string, PolledSubscription>> pollSubscriptions;
    std::map<ConnectionId, LogSubscriber> logSubscribers;
    // Each group name's poll, made once: a group polls every period, and only the header it goes
    // out with is set again. Polls are sent from any thread.
    std::mutex heldPollsLock;
    std::map<std::string, std::unique_ptr<PollSubscription>, std::less<>> heldPolls;

    MessageSignal subscribeSignal;
    MessageSignal unsubscribeSignal;
    MessageSignal subscribePollSignal;
    MessageSignal unsubscribePollSignal;
    MessageSignal pollSignal;
    MessageSignal publishSignal;
    MessageSignal logSignal;
    MessageSignal subLogSignal;
    MessageSignal unsubLogSignal;
    // Declared after the signals they observe, so they are disconnected first.
    ObserverConnection<ConnectionResult> connectionResultConnection;
    std::vector<std::unique_ptr<ObserverConnection<MessageSignalData>>> signalConnections;
};

} // namespace Quenta
