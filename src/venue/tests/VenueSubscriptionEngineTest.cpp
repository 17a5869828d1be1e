// The venue tree under the control API's subscription engine, which keys its records by device id,
// path and the format name as the requester gave it. Each scenario runs in a fresh child process:
// it registers a source under the venue model id, which the registry keeps for good.
#include "VenueDataModel/venuedatamodel.h"
#include "VenueDataModel/venuemodelid.h"

#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parameterlistener.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using VenueTest::Build;

namespace {

// The venue model as a parameter source that hands format names down to the containers, so that
// each name keeps its own callback.
class VenueByNameSource final : public IParameterSource {
public:
    virtual ~VenueByNameSource() = default;
    bool SetParameter(std::string, std::string path, int32_t format, std::string value) override
    {
        return Model().SetParameter(path, format, value);
    }
    std::string GetParameter(std::string, std::string path, int32_t format) override
    {
        return Model().GetParameter(path, format);
    }
    bool SubscribeParameter(std::string, std::string path, std::string formatName,
                            const ValueCallback& callback) override
    {
        return Model().SubscribeParameter(path, formatName, callback);
    }
    bool SubscribeParameter(std::string, std::string path, int32_t format, const ValueCallback& callback) override
    {
        return Model().SubscribeParameter(path, format, callback);
    }
    bool UnsubscribeParameter(std::string, std::string path, std::string formatName) override
    {
        return Model().UnsubscribeParameter(path, formatName);
    }
    bool UnsubscribeParameter(std::string, std::string path, int32_t format) override
    {
        return Model().UnsubscribeParameter(path, format);
    }
    bool BumpParameter(std::string, std::string path, int32_t steps) override
    {
        return Model().BumpParameter(path, steps);
    }
    bool GetAttributeInfo(std::string, std::string path, QJsonObject& info) override
    {
        return Model().GetAttributeInfo(path, info);
    }
    bool SubscribeAttributes(std::string, std::string path, const AttributeCallback& callback) override
    {
        return Model().SubscribeAttributes(path, callback);
    }
    bool UnsubscribeAttributes(std::string, std::string path) override { return Model().UnsubscribeAttributes(path); }

private:
    static VenueDataModel& Model() { return VenueDataModel::GetInstance(); }
};

class Listener final : public ParameterListener {
public:
    Listener(const char* path, const char* format)
        : ParameterListener(ParameterIdentifier(VenueModelId, VenueModelId, path, format))
    {}
    void OnParameterChanged(const QString&, const QString& value) override { last = value.toStdString(); }
    std::string last = "<none>";
};

// In the child process: a failed check reports on stderr and ends the child with 1.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::exit(1);
    }
}

int Records()
{
    return ParameterSubscriptionEngine::GetInstance().RecordCount(VenueModelId);
}

const char* Venue = R"({"class": "object", "entries": {
    "title": {"class": "string", "save": true, "default": "Venue"},
    "groups": {"class": "map", "blueprint": {"class": "object", "entries": {
        "index": {"class": "number", "default": -1}}}}}})";

void DefaultAndStringSubscriptionsLiveApart()
{
    static VenueByNameSource source;
    RegisterParameterSource(VenueModelId, &source);
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    auto root = Build(Venue);
    Listener byDefault("venue/title", "default");
    Listener byString("venue/title", "string");
    Check(engine.AddSubscription(&byDefault) && engine.AddSubscription(&byString), "both subscribed");
    Check(Records() == 2, "two records");
    Check(byDefault.last == "Venue" && byString.last == "Venue", "both told the value at once");

    VenueDataModel::GetInstance().SetParameter("venue/title", 4, "Arena");
    Check(byDefault.last == "Arena" && byString.last == "Arena", "both told of a change");

    // The engine unsubscribes "default" at the source; the "string" record keeps its callback.
    Check(engine.RemoveSubscription(&byDefault), "default removed");
    VenueDataModel::GetInstance().SetParameter("venue/title", 4, "Stadium");
    Check(byString.last == "Stadium", "string still told after default left");
    Check(byDefault.last == "Arena", "default no longer told");

    // Destroying the node announces both names, and both records go.
    Check(engine.AddSubscription(&byDefault), "default again");
    Check(Records() == 2, "two records again");
    root.reset();
    Check(Records() == 0, "every record dropped with the node");
    std::exit(0);
}

void AnEntrysRecordsGoWithIt()
{
    static VenueByNameSource source;
    RegisterParameterSource(VenueModelId, &source);
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    auto root = Build(Venue);
    VenueDataModel::GetInstance().InsertMapEntry("venue/groups", "g1");
    Listener number("venue/groups/g1/index", "number");
    Listener byDefault("venue/groups/g1/index", "default");
    Listener list("venue/groups", "default");
    Check(engine.AddSubscription(&number) && engine.AddSubscription(&byDefault) && engine.AddSubscription(&list),
          "subscribed");
    Check(number.last == "-1.000000" && list.last == "g1", "values at once");
    VenueDataModel::GetInstance().InsertMapEntry("venue/groups", "g2");
    Check(list.last == "g1,g2", "the map's list pushed");
    VenueDataModel::GetInstance().RemoveMapEntry("venue/groups", "g1");
    Check(list.last == "g2", "the map's list pushed after the removal");
    Check(Records() == 1, "the entry's two records dropped, the map's kept");
    Check(engine.RemoveSubscription(&number) && engine.RemoveSubscription(&byDefault), "removing gone records");
    Check(engine.RemoveSubscription(&list) && Records() == 0, "the map's record removed");
    std::exit(0);
}

TEST(VenueSubscriptionEngineTest, DefaultAndStringSubscriptionsLiveApart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DefaultAndStringSubscriptionsLiveApart(), ::testing::ExitedWithCode(0), "");
}

TEST(VenueSubscriptionEngineTest, AnEntrysRecordsGoWithIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AnEntrysRecordsGoWithIt(), ::testing::ExitedWithCode(0), "");
}

} // namespace
