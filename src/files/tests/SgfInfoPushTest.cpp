// The "SGF_INFO" push at real WebSocket clients on loopback: the summary twice in each message,
// the last one handed to a late subscriber, and nothing after a clear.

#include "files/SGF/sgf_info.h"

#include "controlapi_testsupport/pushserverfixture.h"
#include "sgftestsupport.h"

#include <QJsonArray>

#include <memory>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using PushTest::Pushes;

namespace {

class SgfInfoPushTest : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        SgfTest::LoadShippedLibrary(library);
        ASSERT_TRUE(StartServer());
        for (auto* client : {&a, &b, &c}) {
            *client = std::make_unique<TestClient>();
            ASSERT_TRUE((*client)->Connect(port));
        }
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        c.reset();
        PushServerTest::TearDown();
    }

    void Subscribe(TestClient& client)
    {
        ASSERT_TRUE(OnProcessingThread([&] { info->RegisterObserver(client.id.toStdString(), ClientOf(client)); }));
    }
    void Publish(const SgfFileData& data)
    {
        ASSERT_TRUE(OnProcessingThread([&] { info->ProcessPublish(data); }));
    }
    std::size_t SgfPushes(const TestClient& client) const { return Pushes(client, "SGF_IMPORT").size(); }

    CapabilityLibraryService library;
    std::unique_ptr<SGFInfo> info = std::make_unique<SGFInfo>(library);
    std::unique_ptr<TestClient> a, b, c;
};

TEST_F(SgfInfoPushTest, SubscribersGetTheLastSummaryOnlyWhileLoaded)
{
    SgfFileData resn = SgfTest::Parsed("design.resn", library);
    SgfFileData krt = SgfTest::Parsed("design.krt3", library);

    // Before anything is loaded a subscriber receives nothing, until the first publish.
    Subscribe(*a);
    Publish(resn);
    ASSERT_TRUE(WaitForQt([&] { return SgfPushes(*a) == 1; }));
    const QJsonObject message = Pushes(*a, "SGF_IMPORT").front();
    EXPECT_FALSE(message.contains("status"));
    const QJsonObject data = message.value("data").toObject();
    EXPECT_EQ(data.value("command").toString(), "publish");
    EXPECT_EQ(data.value("updateType").toString(), "SGF_INFO");
    const QJsonObject summary = SgfJsonUtil::BuildSgfInfo(resn, library);
    EXPECT_EQ(data.value("sgfInfo").toObject(), summary);
    const QJsonObject inner = data.value("message").toObject();
    EXPECT_EQ(inner.value("sgfInfo").toObject(), summary);
    EXPECT_EQ(inner.value("command").toString(), "publish");
    EXPECT_EQ(inner.value("updateType").toString(), "SGF_INFO");
    EXPECT_FALSE(inner.contains("message"));

    // A late subscriber gets the last message at once, alone.
    Subscribe(*b);
    ASSERT_TRUE(WaitForQt([&] { return SgfPushes(*b) == 1; }));
    EXPECT_EQ(Pushes(*b, "SGF_IMPORT").front().value("data").toObject().value("sgfInfo").toObject(), summary);

    // After a clear a new subscriber gets nothing; the earlier ones keep receiving.
    ASSERT_TRUE(OnProcessingThread([&] { info->Clear(); }));
    EXPECT_FALSE(info->HasData());
    Subscribe(*c);
    Publish(krt);
    ASSERT_TRUE(WaitForQt([&] { return SgfPushes(*a) == 2 && SgfPushes(*b) == 2 && SgfPushes(*c) == 1; }));
    // c's only push is the later publish, not the cleared state.
    EXPECT_EQ(Pushes(*c, "SGF_IMPORT").front().value("data").toObject().value("sgfInfo").toObject(),
              SgfJsonUtil::BuildSgfInfo(krt, library));
    EXPECT_TRUE(info->HasData());

    // An unsubscribed client hears no more.
    ASSERT_TRUE(OnProcessingThread([&] { info->RemoveObserver(a->id.toStdString()); }));
    Publish(resn);
    ASSERT_TRUE(WaitForQt([&] { return SgfPushes(*b) == 3 && SgfPushes(*c) == 2; }));
    EXPECT_EQ(SgfPushes(*a), 2u);
}

} // namespace
