// Values the model client applies on its own threads reach the subscription engine's listeners on
// the message-processing thread only, through the running server.
#include "controlapi_testsupport/serverharness.h"

#include "parameters/parameterlistener.h"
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
    explicit ThreadRecordingListener(const QString& guid)
        : ParameterListener(ParameterIdentifier(guid, guid, "/gain", "number"))
    {}
    void OnParameterChanged(const QString&, const QString& value) override
    {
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
        auto done = std::make_shared<std::atomic<bool>>(false);
        Server().PostToProcessingThread([task = std::move(task), done] {
            task();
            *done = true;
        });
        return WaitForQt([&] { return done->load(); });
    }
};

TEST_F(EngineThreadTest, AChangeOnTheModelTimerThreadReachesListenersOnlyOnTheProcessingThread)
{
    ASSERT_TRUE(StartServer());
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    model->AddDevice(guid.toStdString(), "speaker", {{"/gain", "0"}});

    std::atomic<QThread*> processing{nullptr};
    std::unique_ptr<ThreadRecordingListener> listener;
    ASSERT_TRUE(OnProcessingThread([&] {
        processing = QThread::currentThread();
        EXPECT_TRUE(Server().IsServiceThread());
        listener = std::make_unique<ThreadRecordingListener>(guid);
        EXPECT_TRUE(ParameterSubscriptionEngine::GetInstance().AddSubscription(listener.get()));
    }));
    EXPECT_FALSE(Server().IsServiceThread()); // the test's main thread, while the server runs
    ASSERT_EQ(listener->Values(), std::vector<std::string>{"0.000000"});

    std::atomic<QThread*> timer{nullptr};
    std::thread modelTimer([&] {
        timer = QThread::currentThread();
        EXPECT_FALSE(Server().IsServiceThread());
        EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/gain", "5", "number"));
        EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/gain", "6", "number"));
    });
    modelTimer.join();
    ASSERT_TRUE(WaitForQt([&] { return listener->Values().size() == 3; }));
    EXPECT_EQ(listener->Values(), (std::vector<std::string>{"0.000000", "5.000000", "6.000000"}));
    for (QThread* thread : listener->Threads()) {
        EXPECT_EQ(thread, processing.load());
        EXPECT_NE(thread, timer.load());
    }

    ASSERT_TRUE(OnProcessingThread([&] {
        EXPECT_TRUE(ParameterSubscriptionEngine::GetInstance().RemoveSubscription(listener.get()));
        listener.reset();
    }));
    EXPECT_EQ(model->SubscriptionCount(guid.toStdString()), 0);
}

} // namespace
