// The project commands of "FILE_MANAGEMENT" over a WebSocket on loopback, with the program's
// wiring (see projectfixture.h): save, new, load and open answer as the page expects and a load
// brings back structure, contribution slots and EQ bands; an edit through "VENUE_STRUCTURE"
// pushes the dirty flag and a save clears it; the device-save switches and the shell's close
// event reach the supervisor.
#include "projectfixture.h"

#include "filemanagementproxy.h"

using namespace ProjectTest;

namespace {

class ProjectTopicTest : public ProjectFixture {
protected:
    QJsonObject File(const char* command, QJsonObject data = {})
    {
        data.insert("command", command);
        return Ask("FILE_MANAGEMENT", data);
    }
    // The dirty-flag pushes a page received, in order.
    static std::vector<bool> DirtyPushes(const TestClient& client)
    {
        std::vector<bool> flags;
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (!message.contains("commandId") && data.value("updateType") == "VENUE_DIRTY_FLAG")
                flags.push_back(data.value("isVenueDirty").toBool());
        }
        return flags;
    }
};

TEST_F(ProjectTopicTest, SaveNewLoadAndOpenAnswerAndRestoreTheVenue)
{
    BuildVenue();
    const std::string saved = VenueState();
    const QString documents = Q(documentsPath);

    const QJsonObject save = File("SAVE_CONFIG", {{"configPath", documents}, {"configName", "Show"}});
    EXPECT_EQ(save.value("status"), 200);
    EXPECT_EQ(save.value("configName"), "Show");
    EXPECT_EQ(save.value("configPath"), documents);
    EXPECT_TRUE(std::filesystem::exists(documentsPath / "Show.malv"));

    const QJsonObject fresh = File("NEW_CONFIG");
    EXPECT_EQ(fresh.value("status"), 200);
    EXPECT_FALSE(fresh.value("defaultConfigName").toString().isEmpty());
    EXPECT_TRUE(SpeakerIds().isEmpty());

    const QJsonObject load = File("LOAD_CONFIG", {{"configPath", documents}, {"configName", "Show"}});
    EXPECT_EQ(load.value("status"), 200);
    EXPECT_EQ(load.value("configName"), "Show");
    EXPECT_EQ(VenueState(), saved);

    File("NEW_CONFIG");
    dialogs->queueAnswer(Q(documentsPath / "Show.malv"));
    const QJsonObject open = File("OPEN_CONFIG");
    EXPECT_EQ(open.value("status"), 200);
    EXPECT_EQ(open.value("configName"), "Show");
    EXPECT_EQ(VenueState(), saved);

    // The failures the page tells apart, each leaving the open venue as it is.
    WriteProject("Newer", R"({"version":"2.0","venueDataModel":{}})");
    struct Case {
        const char* command;
        QJsonObject data;
        int status;
    };
    const Case failures[] = {
        {"OPEN_CONFIG", {}, 406}, // the dialog is cancelled
        {"SAVE_CONFIG_AS", {{"configName", "Other"}}, 304},
        {"LOAD_CONFIG", {{"configPath", documents}, {"configName", "Gone"}}, 404},
        {"LOAD_CONFIG", {{"configPath", documents}, {"configName", "Newer"}}, 405},
    };
    for (const Case& c : failures) {
        const QJsonObject reply = File(c.command, c.data);
        EXPECT_EQ(reply.value("status"), c.status) << c.command;
        EXPECT_FALSE(reply.value("error").toString().isEmpty()) << c.command;
        EXPECT_EQ(VenueState(), saved) << c.command;
    }
}

// A device of a class this build does not know is not restored: the load says so, and a save
// writes it back as the file held it, values and all.
TEST_F(ProjectTopicTest, ADeviceThatCouldNotBeRestoredIsToldAndSavedBackAsRead)
{
    BuildVenue();
    const QString documents = Q(documentsPath);
    ASSERT_EQ(File("SAVE_CONFIG", {{"configPath", documents}, {"configName", "Known"}}).value("status"), 200);
    QJsonObject project = QJsonDocument::fromJson(QByteArray::fromStdString(ReadProject("Known"))).object();
    QJsonObject audio = project.value("audioSettings").toObject();
    QJsonArray list = audio.value("devices").toArray();
    ASSERT_EQ(list.size(), 4);
    QJsonObject foreign = list.at(0).toObject();
    const QString guid = foreign.value("guid").toString();
    foreign.insert("class_name", "tavrin.future.model");
    foreign.insert("parameters", QJsonArray{QJsonObject{{"name", "/Future/Value"}, {"val", "7"}},
                                            QJsonObject{{"name", "/configuration/device/name"}, {"val", "Kept"}}});
    list.replace(0, foreign);
    audio.insert("devices", list);
    project.insert("audioSettings", audio);
    WriteProject("Foreign", QJsonDocument(project).toJson(QJsonDocument::Compact));

    const QJsonObject load = File("LOAD_CONFIG", {{"configPath", documents}, {"configName", "Foreign"}});
    EXPECT_EQ(load.value("status"), 200);
    EXPECT_EQ(load.value("unrestoredDevices"),
              (QJsonArray{QJsonObject{{"guid", guid}, {"className", "tavrin.future.model"}}}));
    EXPECT_FALSE(load.value("warning").toString().isEmpty());
    EXPECT_EQ(SpeakerIds().size(), 4); // its speaker stays in the venue

    ASSERT_EQ(File("SAVE_CONFIG", {{"configPath", documents}, {"configName", "Again"}}).value("status"), 200);
    const QJsonObject again = QJsonDocument::fromJson(QByteArray::fromStdString(ReadProject("Again"))).object();
    QJsonObject written;
    for (const QJsonValue& device : again.value("audioSettings").toObject().value("devices").toArray())
        if (device.toObject().value("guid") == guid)
            written = device.toObject();
    EXPECT_EQ(written, foreign);

    // A venue loaded afterwards starts without it.
    const QJsonObject known = File("LOAD_CONFIG", {{"configPath", documents}, {"configName", "Known"}});
    EXPECT_EQ(known.value("status"), 200);
    EXPECT_FALSE(known.contains("unrestoredDevices"));
}

TEST_F(ProjectTopicTest, AnEditPushesDirtyAndASavePushesClean)
{
    // Edits mark the venue once one is started, as the page starts it.
    ASSERT_EQ(File("NEW_CONFIG").value("status"), 200);
    TestClient watcher;
    ASSERT_TRUE(watcher.Connect(port));
    watcher.Send(watcher.Request("FILE_MANAGEMENT", "sub", {{"command", "SUBSCRIBE_VENUE_DIRTY"}}));
    ASSERT_TRUE(WaitForQt([&] {
        for (const QJsonObject& message : watcher.Messages())
            if (message.value("commandId") == "sub")
                return true;
        return false;
    }));
    const std::size_t atStart = DirtyPushes(watcher).size();

    ASSERT_EQ(CreateGroup("G", 1).value("status"), 200);
    ASSERT_TRUE(WaitForQt([&] { return DirtyPushes(watcher).size() > atStart; }));
    EXPECT_TRUE(DirtyPushes(watcher).back());

    const QJsonObject save = File("SAVE_CONFIG", {{"configPath", Q(documentsPath)}, {"configName", "Show"}});
    ASSERT_EQ(save.value("status"), 200);
    ASSERT_TRUE(WaitForQt([&] { return !DirtyPushes(watcher).back(); }));
    std::vector<bool> pushes = DirtyPushes(watcher);
    pushes.erase(pushes.begin(), pushes.begin() + static_cast<std::ptrdiff_t>(atStart));
    EXPECT_EQ(pushes, (std::vector<bool>{true, false}));
}

TEST_F(ProjectTopicTest, DeviceSaveSwitchesAndTheCloseEventReachTheSupervisor)
{
    QSignalSpy flushes(supervisor.get(), &SaveSupervisor::SaveToDevicesFlush);
    QSignalSpy enabled(supervisor.get(), &SaveSupervisor::SaveToDevicesEnabledChanged);
    EXPECT_EQ(File("SAVE_TO_DEVICES_FLUSH").value("status"), 200);
    EXPECT_EQ(File("SAVE_TO_DEVICES_ENABLED", {{"enabled", true}}).value("status"), 200);
    EXPECT_EQ(File("SAVE_TO_DEVICES_ENABLED", {{"enabled", false}}).value("status"), 200);
    EXPECT_EQ(File("CANCEL_EXIT").value("status"), 200);
    FileManagementProxy proxy(nullptr, handler.get());
    proxy.processPublish("APP_CLOSE_EVENT");
    ASSERT_TRUE(WaitForQt([&] { return flushes.size() == 3; }));

    std::string flushed, switched;
    for (const QList<QVariant>& arguments : flushes)
        flushed += arguments.at(0).toBool() ? "1" : "0";
    for (const QList<QVariant>& arguments : enabled)
        switched += arguments.at(0).toBool() ? "1" : "0";
    EXPECT_EQ(flushed, "101");
    EXPECT_EQ(switched, "10");
}

} // namespace
