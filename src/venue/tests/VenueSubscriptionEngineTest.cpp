// The venue tree under the control API's subscription engine, which keys its records by device id,
// path and the format name as the requester gave it. Each case has an engine of its own over a
// registry of its own, in which its source stands under the venue model id.
#include "VenueDataModel/venuedatamodel.h"
#include "VenueDataModel/venuemodelid.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parameterlistener.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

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

const char* Venue = R"({"class": "object", "entries": {
    "title": {"class": "string", "save": true, "default": "Venue"},
    "groups": {"class": "map", "blueprint": {"class": "object", "entries": {
        "index": {"class": "number", "default": -1}}}}}})";

// The engine's values are delivered on the control API server's thread, which is the calling thread
// while the server is stopped; deleted entries are heard on the process's bus, where the venue
// tree announces them.
class VenueSubscriptionEngineTest : public ::testing::Test {
protected:
    void SetUp() override { registry.RegisterParameterSource(VenueModelId, &source); }
    int Records() const { return engine.RecordCount(VenueModelId); }

    VenueByNameSource source;
    ParameterSourceRegistry registry;
    std::unique_ptr<IModelInterface> noModel;
    ParameterSubscriptionEngine engine{registry, noModel, ControlApiServer::GetInstance(),
                                       InternalEventBus::GetInstance()};
};

TEST_F(VenueSubscriptionEngineTest, DefaultAndStringSubscriptionsLiveApart)
{
    auto root = Build(Venue);
    Listener byDefault("venue/title", "default");
    Listener byString("venue/title", "string");
    ASSERT_TRUE(engine.AddSubscription(&byDefault));
    ASSERT_TRUE(engine.AddSubscription(&byString));
    EXPECT_EQ(Records(), 2);
    // Both told the value at once, then of a change.
    EXPECT_EQ(byDefault.last, "Venue");
    EXPECT_EQ(byString.last, "Venue");
    VenueDataModel::GetInstance().SetParameter("venue/title", 4, "Arena");
    EXPECT_EQ(byDefault.last, "Arena");
    EXPECT_EQ(byString.last, "Arena");

    // The engine unsubscribes "default" at the source; the "string" record keeps its callback.
    ASSERT_TRUE(engine.RemoveSubscription(&byDefault));
    VenueDataModel::GetInstance().SetParameter("venue/title", 4, "Stadium");
    EXPECT_EQ(byString.last, "Stadium");
    EXPECT_EQ(byDefault.last, "Arena");

    // Destroying the node announces both names, and both records go.
    ASSERT_TRUE(engine.AddSubscription(&byDefault));
    EXPECT_EQ(Records(), 2);
    root.reset();
    EXPECT_EQ(Records(), 0);
}

TEST_F(VenueSubscriptionEngineTest, AnEntrysRecordsGoWithIt)
{
    auto root = Build(Venue);
    VenueDataModel::GetInstance().InsertMapEntry("venue/groups", "g1");
    Listener number("venue/groups/g1/index", "number");
    Listener byDefault("venue/groups/g1/index", "default");
    Listener list("venue/groups", "default");
    ASSERT_TRUE(engine.AddSubscription(&number));
    ASSERT_TRUE(engine.AddSubscription(&byDefault));
    ASSERT_TRUE(engine.AddSubscription(&list));
    EXPECT_EQ(number.last, "-1.000000");
    EXPECT_EQ(list.last, "g1");
    VenueDataModel::GetInstance().InsertMapEntry("venue/groups", "g2");
    EXPECT_EQ(list.last, "g1,g2");
    VenueDataModel::GetInstance().RemoveMapEntry("venue/groups", "g1");
    EXPECT_EQ(list.last, "g2");
    // The entry's two records dropped, the map's kept; removing the gone ones still answers true.
    EXPECT_EQ(Records(), 1);
    EXPECT_TRUE(engine.RemoveSubscription(&number));
    EXPECT_TRUE(engine.RemoveSubscription(&byDefault));
    EXPECT_TRUE(engine.RemoveSubscription(&list));
    EXPECT_EQ(Records(), 0);
}

} // namespace
