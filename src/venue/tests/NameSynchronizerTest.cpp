// The name synchronizer through the real parameter service and subscription engine, with a
// parameter source of the test's own under the venue model id that can refuse subscriptions and
// unsubscriptions: one subscription per path, one callback per change with the bound group id, a
// failed unsubscription kept and retried, and an empty table after UnsubscribeAll whatever failed.
// The source stays registered for the life of the process (no venue model executor may take the id
// first), so each case runs in a process of its own, twice, to show that its fixture leaves nothing
// behind for the next.
#include "VenueLogic/ContributionGroups/namesynchronizer.h"

#include "VenueDataModel/venuemodelid.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"

#include "testsupport/qttestapp.h"
#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using VenueTest::LogDelta;

namespace {

// Venue-like names by path; a set tells the path's subscriber, as the venue model does.
class NameSource : public IParameterSource {
public:
    using IParameterSource::SetParameter;
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;

    static NameSource& Get()
    {
        static NameSource* source = [] {
            auto* created = new NameSource; // the registry keeps a pointer for the life of the process
            RegisterParameterSource(VenueModelId, created);
            return created;
        }();
        return *source;
    }
    bool SetParameter(std::string, std::string path, int32_t, std::string value) override
    {
        const auto found = callbacks.find(path);
        if (found != callbacks.end()) {
            const ValueCallback callback = found->second;
            callback(path, value);
        }
        return true;
    }
    std::string GetParameter(std::string, std::string, int32_t) override { return std::string(); }
    bool SubscribeParameter(std::string, std::string path, int32_t, const ValueCallback& callback) override
    {
        ++subscribeCalls;
        if (refuseSubscribe)
            return false;
        callbacks[path] = callback;
        return true;
    }
    bool UnsubscribeParameter(std::string, std::string path, int32_t) override
    {
        ++unsubscribeCalls;
        if (refuseUnsubscribe)
            return false;
        callbacks.erase(path);
        return true;
    }
    bool BumpParameter(std::string, std::string, int32_t) override { return false; }
    bool GetAttributeInfo(std::string, std::string, QJsonObject&) override { return false; }
    bool SubscribeAttributes(std::string, std::string, const AttributeCallback&) override { return false; }
    bool UnsubscribeAttributes(std::string, std::string) override { return false; }

    void Rename(const std::string& path, const std::string& name) { SetParameter(VenueModelId, path, 4, name); }

    std::map<std::string, ValueCallback> callbacks;
    bool refuseSubscribe = false;
    bool refuseUnsubscribe = false;
    int subscribeCalls = 0;
    int unsubscribeCalls = 0;

private:
    NameSource() = default;
    ~NameSource() = default; // never destroyed: the registry holds it until exit
};

class NameSynchronizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        HLoggerOutput::Get();
        source().refuseSubscribe = false;
        source().refuseUnsubscribe = false;
        source().subscribeCalls = source().unsubscribeCalls = 0;
        baseSubscriptions = ParameterService::GetInstance().SubscriptionCount();
        // Fresh paths per run: a subscription whose unsubscription failed stays in the engine.
        static int run = 0;
        const std::string suffix = std::to_string(++run);
        PathA = "venue/usergroups/UA" + suffix + "/name";
        PathB = "venue/usergroups/UB" + suffix + "/name";
    }
    void TearDown() override
    {
        source().refuseUnsubscribe = false;
        names.UnsubscribeAll();
        source().callbacks.clear();
    }
    static NameSource& source() { return NameSource::Get(); }
    std::size_t ServiceSubscriptions() const
    {
        return ParameterService::GetInstance().SubscriptionCount() - baseSubscriptions;
    }

    // The captured log exists before the synchronizer's first line.
    HLoggerOutput& output = HLoggerOutput::Get();
    std::vector<std::pair<QString, QString>> changes;
    NameSynchronizer names{ParameterService::GetInstance(),
                           [this](const QString& group, const QString& name) { changes.emplace_back(group, name); }};
    std::size_t baseSubscriptions = 0;
    std::string PathA;
    std::string PathB;
};

TEST_F(NameSynchronizerTest, OnePathIsSubscribedOnceAndReportsItsFirstGroupOncePerChange)
{
    names.SubscribeToGroup("UA", QString::fromStdString(PathA));
    LogDelta already("NameSync: Already subscribed to " + PathA, 'D');
    names.SubscribeToGroup("OTHER", QString::fromStdString(PathA));
    EXPECT_EQ(already.Count(), 1);
    EXPECT_EQ(source().subscribeCalls, 1);
    EXPECT_EQ(names.SubscriptionCount(), 1u);
    EXPECT_EQ(ServiceSubscriptions(), 1u);

    source().Rename(PathA, "Balcony");
    source().Rename(PathA, "Balcony left");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(QString("UA"), QString("Balcony")));
    EXPECT_EQ(changes[1], std::make_pair(QString("UA"), QString("Balcony left")));

    // Unsubscribing a path never subscribed does nothing, and logs nothing.
    LogDelta anyLine("NameSync:");
    names.UnsubscribeFromGroup("venue/usergroups/NONE/name");
    EXPECT_EQ(anyLine.Count(), 0);
    EXPECT_EQ(source().unsubscribeCalls, 0);

    names.UnsubscribeFromGroup(QString::fromStdString(PathA));
    EXPECT_FALSE(names.IsSubscribed(QString::fromStdString(PathA)));
    EXPECT_EQ(ServiceSubscriptions(), 0u);
    source().Rename(PathA, "Gone");
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(NameSynchronizerTest, ARefusedSubscriptionIsLoggedAndNotKept)
{
    source().refuseSubscribe = true;
    LogDelta failed("NameSync: Failed to subscribe to name parameter at " + PathA, 'W');
    names.SubscribeToGroup("UA", QString::fromStdString(PathA));
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_FALSE(names.IsSubscribed(QString::fromStdString(PathA)));
    EXPECT_EQ(ServiceSubscriptions(), 0u);

    // A later attempt subscribes.
    source().refuseSubscribe = false;
    names.SubscribeToGroup("UA", QString::fromStdString(PathA));
    EXPECT_TRUE(names.IsSubscribed(QString::fromStdString(PathA)));
}

TEST_F(NameSynchronizerTest, AFailedUnsubscriptionStaysAndIsRetried)
{
    names.SubscribeToGroup("UA", QString::fromStdString(PathA));
    source().refuseUnsubscribe = true;
    LogDelta failed("NameSync: Failed to unsubscribe from " + PathA, 'W');
    names.UnsubscribeFromGroup(QString::fromStdString(PathA));
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_TRUE(names.IsSubscribed(QString::fromStdString(PathA)));

    source().refuseUnsubscribe = false;
    LogDelta done("NameSync: Unsubscribed from name changes at " + PathA, 'D');
    names.UnsubscribeFromGroup(QString::fromStdString(PathA));
    EXPECT_EQ(done.Count(), 1);
    EXPECT_FALSE(names.IsSubscribed(QString::fromStdString(PathA)));
    EXPECT_EQ(source().unsubscribeCalls, 2);
    EXPECT_EQ(ServiceSubscriptions(), 0u);
}

TEST_F(NameSynchronizerTest, UnsubscribeAllEmptiesTheTableEvenWhenUnsubscriptionsFail)
{
    names.SubscribeToGroup("UA", QString::fromStdString(PathA));
    names.SubscribeToGroup("UB", QString::fromStdString(PathB));
    source().refuseUnsubscribe = true;
    LogDelta each("NameSync: Unsubscribed from venue/usergroups/", 'D');
    names.UnsubscribeAll();
    EXPECT_EQ(each.Count(), 2);
    EXPECT_EQ(names.SubscriptionCount(), 0u);
    EXPECT_EQ(source().unsubscribeCalls, 2);

    // The same paths can be followed again afterwards.
    source().refuseUnsubscribe = false;
    names.SubscribeToGroup("UB", QString::fromStdString(PathB));
    EXPECT_TRUE(names.IsSubscribed(QString::fromStdString(PathB)));
}

TEST_F(NameSynchronizerTest, ASubscriptionLeftBehindByADestroyedSynchronizerCallsNothing)
{
    int calls = 0;
    {
        NameSynchronizer shortLived(ParameterService::GetInstance(), [&](const QString&, const QString&) { ++calls; });
        shortLived.SubscribeToGroup("UB", QString::fromStdString(PathB));
        source().Rename(PathB, "First");
        source().refuseUnsubscribe = true; // its destructor's unsubscription fails
    }
    source().refuseUnsubscribe = false;
    source().Rename(PathB, "Second");
    EXPECT_EQ(calls, 1);
}

} // namespace
