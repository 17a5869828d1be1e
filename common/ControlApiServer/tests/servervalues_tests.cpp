// Values the model client applies on its own threads reach the subscription engine's listeners on
// the message-processing thread only, through the running server.
#include "controlapi_testsupport/serverharness.h"

#include "controlapi_testsupport/memorymodel.h"

#include "internaleventbus.h"
#include "parameters/parameterlistener.h"
#include "parameters/parametersourceregistry.h"
#include "parameters/parametersubscriptionengine.h"

#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

using namespace ControlApiTest;

namespace {

// Told on one thread, read on another: everything under its lock.
class ThreadRecordingListener : public ParameterListener {
public:
    // The one guid fills the identifier's first two arguments, so a test names its listener and
    // its device with the same text.
    explicit ThreadRecordingListener(const QString& guid)
        : ParameterListener(ParameterIdentifier(guid, guid, "/gain", "number"))
    {}
    void OnParameterChanged(const QString&, const QString& value) override
    {
        // Value and thread are added under one lock, so entry i of one list belongs to entry i of
        // the other.
        std::lock_guard<std::mutex> guard(lock);
        values.push_back(value.toStdString());
        threads.push_back(QThread::currentThread());
    }
    std::vector<std::string> Values()
    {
        std::lock_guard<std::mutex> guard(lock);
        return values;
    }
    std::vector<QThread*> Threads()
    {
        std::lock_guard<std::mutex> guard(lock);
        return threads;
    }

private:
    std::mutex lock;
    std::vector<std::string> values;
    std::vector<QThread*> threads;
};

class EngineThreadTest : public ServerTest {
protected:
    // Runs the task on the processing thread and waits for it.
    bool OnProcessingThread(std::function<void()> task)
    {
        // The flag is shared with the posted task: if the wait runs out and this returns first, a
        // task that runs later still has a live flag to set.
        auto done = std::make_shared<std::atomic<bool>>(false);
        Server().PostToProcessingThread([task = std::move(task), done] {
            task();
            *done = true;
        });
        // False means the time ran out before the task had finished, so callers assert on the
        // result before using what the task wrote.
        return WaitForQt([&] { return done->load(); });
    }
};

TEST_F(EngineThreadTest, AChangeOnTheModelTimerThreadReachesListenersOnlyOnTheProcessingThread)
{
    ASSERT_TRUE(StartServer());
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    model->AddDevice(guid.toStdString(), "speaker", {{"/gain", "0"}});

    // Atomic because it is written on the processing thread and read on the test's thread.
    std::atomic<QThread*> processing{nullptr};
    std::unique_ptr<ThreadRecordingListener> listener;
    ASSERT_TRUE(OnProcessingThread([&] {
        processing = QThread::currentThread();
        EXPECT_TRUE(Server().IsServiceThread());
        listener = std::make_unique<ThreadRecordingListener>(guid);
        EXPECT_TRUE(ParameterSubscriptionEngine::GetInstance().AddSubscription(listener.get()));
    }));
    EXPECT_FALSE(Server().IsServiceThread()); // the test's main thread, while the server runs
    // Read without waiting: the stored "0" must have been delivered, rendered as "0.000000", by
    // the time the subscribing task was done.
    ASSERT_EQ(listener->Values(), std::vector<std::string>{"0.000000"});

    std::atomic<QThread*> timer{nullptr};
    // The memory model runs callbacks on the thread that writes, here a plain std::thread, so the
    // engine itself has to carry both changes over to the processing thread.
    std::thread modelTimer([&] {
        timer = QThread::currentThread();
        EXPECT_FALSE(Server().IsServiceThread());
        EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/gain", "5", "number"));
        EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/gain", "6", "number"));
    });
    modelTimer.join();
    // The join proves that the writes returned, not that they were delivered, hence the wait for
    // three values: the one at subscription and the two writes.
    ASSERT_TRUE(WaitForQt([&] { return listener->Values().size() == 3; }));
    EXPECT_EQ(listener->Values(), (std::vector<std::string>{"0.000000", "5.000000", "6.000000"}));
    for (QThread* thread : listener->Threads()) {
        EXPECT_EQ(thread, processing.load());
        EXPECT_NE(thread, timer.load());
    }

    // Removed and destroyed on the thread that delivers, so no delivery can be using the listener
    // while it goes away.
    ASSERT_TRUE(OnProcessingThread([&] {
        EXPECT_TRUE(ParameterSubscriptionEngine::GetInstance().RemoveSubscription(listener.get()));
        listener.reset();
    }));
    // The engine must also have given up its subscription in the model, not just forgotten the
    // listener.
    EXPECT_EQ(model->SubscriptionCount(guid.toStdString()), 0);
}

TEST_F(EngineThreadTest, AnEngineHandedTheServerDeliversOnItsProcessingThread)
{
    ASSERT_TRUE(StartServer());
    // The engine's own model, in a slot of the test's: the server only lends its thread.
    std::unique_ptr<IModelInterface> slot = std::make_unique<MemoryModel>();
    // The slot keeps ownership; this pointer gives access to the memory model's test methods,
    // which the interface type lacks. The slot is declared before the engine and so outlives it.
    auto* own = static_cast<MemoryModel*>(slot.get());
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    own->AddDevice(guid.toStdString(), "speaker", {{"/gain", "1"}});
    ParameterSubscriptionEngine engine(ParameterSourceRegistry::GetInstance(), slot, Server(),
                                       InternalEventBus::GetInstance());

    std::atomic<QThread*> processing{nullptr};
    ThreadRecordingListener listener(guid);
    ASSERT_TRUE(OnProcessingThread([&] {
        processing = QThread::currentThread();
        EXPECT_TRUE(engine.AddSubscription(&listener));
    }));
    // The write goes straight to the test's own model, from a thread that neither the engine nor
    // the server knows.
    std::thread reporter([&] { EXPECT_TRUE(own->SetParameter(guid.toStdString(), "/gain", "2", "number")); });
    reporter.join();
    ASSERT_TRUE(WaitForQt([&] { return listener.Values().size() == 2; }));
    EXPECT_EQ(listener.Values(), (std::vector<std::string>{"1.000000", "2.000000"}));
    for (QThread* thread : listener.Threads())
        EXPECT_EQ(thread, processing.load());
    EXPECT_EQ(model->SubscriptionCount(guid.toStdString()), 0); // the server's model was not asked
    // The listener is declared after the engine and destroyed before it, so it has to be
    // unsubscribed first.
    ASSERT_TRUE(OnProcessingThread([&] { EXPECT_TRUE(engine.RemoveSubscription(&listener)); }));
    EXPECT_EQ(own->SubscriptionCount(guid.toStdString()), 0);
}

} // namespace
