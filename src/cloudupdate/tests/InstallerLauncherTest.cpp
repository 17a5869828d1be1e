// The program's own installer through the topic: launched only when the index offers it and its
// MD5 still matches, and the program quits after it.
#include "cloudhandlerfixture.h"

#include "testsupport/childprocess.h"

#include <QCoreApplication>

#include <fstream>

namespace {

using namespace CloudTest;

class InstallerLauncherTest : public CloudHandlerTest {};

TEST_F(InstallerLauncherTest, OnlyAnInstallerTheIndexOffersIsLaunched)
{
    const QByteArray installer = Bytes(2000, 'i');
    peer->Serve("setup.exe", installer);
    const QUrl url = peer->Url("/file/setup.exe");
    auto indexWith = [&](const QString& className, const QString& bndurl, const QString& bndhash) {
        return QJsonDocument(
                   QJsonObject{{"products",
                                QJsonArray{QJsonObject{
                                    {"classname", className},
                                    {"versions", QJsonArray{QJsonObject{{"bndurl", bndurl}, {"bndhash", bndhash}}}}}}}})
            .toJson();
    };
    struct Case {
        QByteArray index;
        bool tamper;
        int status;
    };
    const std::vector<Case> cases{
        {indexWith("nimbrel.malvent.mac", url.toString(), Md5(installer)), false, 400},
        {indexWith("nimbrel.malvent.win", url.toString(), Md5("other")), false, 400},
        {indexWith("nimbrel.malvent.win", peer->Url("/file/other.exe").toString(), Md5(installer)), false, 400},
        {indexWith("nimbrel.malvent.win", url.toString(), Md5(installer)), true, 400},
        {indexWith("nimbrel.malvent.win", url.toString(), Md5(installer)), false, 200},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        WriteFile(data + "/firmwareInfo/firmwareInfo.json", c.index);
        const QString id = "s" + QString::number(++n);
        ASSERT_EQ(Download(id, url, Md5(installer), "SOFTWARE").value("status").toInt(), 200);
        ASSERT_EQ(WaitEnd("downloadId", id).back().value("failed"), QJsonValue(false));
        if (c.tamper)
            WriteFile(data + "/updateData/setup.exe", "changed");
        const QJsonObject reply = Call("APPLY_SOFTWARE_UPDATE");
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        const QJsonObject body = reply.value("data").toObject();
        if (c.status == 200) {
            EXPECT_EQ(body.value("message").toString(), "Successfully launched software update");
            EXPECT_EQ(opener.opened(), (std::vector<QUrl>{QUrl::fromLocalFile(data + "/updateData/setup.exe")}));
            EXPECT_EQ(quits.load(), 1);
        } else {
            EXPECT_EQ(body.value("error").toString(), "Software update failed: file is invalid or inaccessible");
            EXPECT_TRUE(opener.opened().empty());
            EXPECT_EQ(quits.load(), 0);
            // The reference is gone: the next try finds no installer.
            EXPECT_EQ(Call("APPLY_SOFTWARE_UPDATE").value("data").toObject().value("error").toString(),
                      "Software update failed: update file not found");
        }
    }
}

// Run by the next test in a child process: the real quit ends the child's event loop.

// Run by the next test in a child process: the real quit ends the child's event loop.
TEST_F(InstallerLauncherTest, DISABLED_AcceptedInstallerEndsTheEventLoop)
{
    const QByteArray installer = Bytes(2000, 'i');
    peer->Serve("setup.exe", installer);
    const QUrl url = peer->Url("/file/setup.exe");
    WriteFile(data + "/firmwareInfo/firmwareInfo.json",
              QJsonDocument(
                  QJsonObject{{"products", QJsonArray{QJsonObject{
                                               {"classname", "nimbrel.malvent.win"},
                                               {"versions", QJsonArray{QJsonObject{{"bndurl", url.toString()},
                                                                                   {"bndhash", Md5(installer)}}}}}}}})
                  .toJson());
    ASSERT_EQ(Download("s", url, Md5(installer), "SOFTWARE").value("status").toInt(), 200);
    ASSERT_EQ(WaitEnd("downloadId", "s").back().value("failed"), QJsonValue(false));
    CloudUpdateHandler::GetInstance().SetQuit({});
    // Straight into the event loop, so that the quit finds it running.
    client.Send(client.Request("CLOUD_UPDATER", "apply", {{"command", "APPLY_SOFTWARE_UPDATE"}}));
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(WaitForQt([&] {
        for (const QJsonObject& message : client.Messages())
            if (message.value("commandId").toString() == "apply")
                return message.value("status").toInt() == 200;
        return false;
    }));
    EXPECT_EQ(opener.opened(), (std::vector<QUrl>{QUrl::fromLocalFile(data + "/updateData/setup.exe")}));
}

TEST(CloudUpdateInstaller, AnAcceptedInstallerQuitsTheProgram)
{
    TestSupport::TempFolder output;
    const std::string log = (output / "child.txt").string();
    const pid_t child =
        CoreTest::SpawnSelf("InstallerLauncherTest.DISABLED_AcceptedInstallerEndsTheEventLoop", {}, log);
    ASSERT_GT(child, 0);
    EXPECT_EQ(CoreTest::WaitExit(child), 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

} // namespace
