#pragma once
// The "SGF_IMPORT" topic through the real dispatcher over a WebSocket on loopback, beside
// "VENUE_STRUCTURE" on the real venue services and simulated loudspeakers of the object model (see
// structuretopicfixture.h), with the file system interface's dialogs scripted. Each case has an
// import coordinator of its own over the venue's services, which the structure coordinator tells of
// its edits, as at start-up. The venue's singletons are wired at set-up and emptied at tear-down, so
// that a case passes whatever case ran before it in the same process.

#include "files/SGF/sgf_info.h"
#include "files/SGF/sgfimportcoordinator.h"
#include "files/SGF/sgfimporthandler.h"
#include "files/file_dialogs.h"
#include "files/qtfilesysteminterface.h"
#include "topichandlers_testsupport/structuretopicfixture.h"
#include "venue/VenueDataModel/venuekeys.h"

#include "controlapi/controlapiserver.h"
#include "sgftestsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SgfTopicTest {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

// The server keeps a topic's first handler for the life of the process: this one stands under
// "SGF_IMPORT" and hands each request to the handler of the running test.
class ForwardingHandler : public MessageHandler {
public:
    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override
    {
        MessageHandler* handler = target.load();
        return handler ? handler->ProcessMessage(response, std::move(info), std::move(data)) : false;
    }
    void ClientDisconnected(std::string connectionId) override
    {
        if (MessageHandler* handler = target.load())
            handler->ClientDisconnected(std::move(connectionId));
    }
    void Reset() override
    {
        if (MessageHandler* handler = target.load())
            handler->Reset();
    }
    std::atomic<MessageHandler*> target{nullptr};
};

inline ForwardingHandler& Forwarding()
{
    static ForwardingHandler handler;
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("SGF_IMPORT", &handler);
        return true;
    }();
    (void)registered;
    return handler;
}

// The design file `name` holds: its container around the design document.
inline QByteArray Container(const QJsonObject& design)
{
    return QJsonDocument(QJsonObject{{"FileType", "resn"}, {"SgfData", QJsonObject{{"Data", design}}}}).toJson();
}

class SgfTopicFixture : public StructureTopicTest::StructureTopicFixture {
protected:
    void SetUp() override
    {
        // Registered ahead of the server's start, which the structure fixture makes.
        Forwarding();
        StructureTopicFixture::SetUp();
        coordinator = std::make_unique<SgfImportCoordinator>(SgfTest::ProcessSgfVenue());
        VenueStructureCoordinator::GetInstance().SetSystemGroupsChangedListener(coordinator.get());
        std::filesystem::create_directories(Designs());
        design = SgfTest::Design("import.resn");
        engine = std::make_unique<QQmlEngine>();
        fileAccess = std::make_unique<QtFileSystemInterface>(Q(folder.Path() / "data"), Q(folder.Path() / "documents"),
                                                             engine.get(), nullptr);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        fileAccess->setFileDialogs(std::move(scripted));
        handler = std::make_unique<SgfImportHandler>(ControlApiServer::GetInstance(), *coordinator,
                                                     Q(folder.Path() / "documents"), fileAccess.get());
        Forwarding().target = handler.get();
    }
    void TearDown() override
    {
        // Nothing reaches the handler once the server has stopped.
        connection.reset();
        Server().Stop();
        Forwarding().target = nullptr;
        handler.reset();
        VenueStructureCoordinator::GetInstance().SetSystemGroupsChangedListener(nullptr);
        coordinator.reset();
        fileAccess.reset();
        engine.reset();
        StructureTopicFixture::TearDown();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    static QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
    std::filesystem::path Designs() const { return folder.Path() / "designs"; }

    QJsonObject AskSgf(const QJsonObject& data) { return AskTopic("SGF_IMPORT", data); }
    QJsonObject AskStructure(const QJsonObject& data) { return Ask(data); }

    // Writes a design file whose container holds the design document.
    QString WriteDesign(const QString& name, const QJsonObject& design)
    {
        const QString path = Q(Designs()) + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(Container(design));
        return path;
    }
    // Copies a fixture of the project into the designs folder.
    QString CopyFixture(const QString& name)
    {
        const QString path = Q(Designs()) + "/" + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(SgfTest::FixturePath(name), path)) << name.toStdString();
        return path;
    }
    // IMPORT_SGF with the dialog answering `path`.
    QJsonObject Open(const QString& path)
    {
        dialogs->queueAnswer(path);
        return AskSgf({{"command", "IMPORT_SGF"}});
    }
    QJsonObject Subscribe() { return AskSgf({{"command", "SUBSCRIBE_SGF_CONTENT"}}); }
    QJsonObject ImportGroup(const QString& id, const QString& md5, const QJsonArray& positions = {},
                            bool hwLinked = false)
    {
        return AskSgf({{"command", "IMPORT_GROUP"},
                       {"action", QJsonObject{{"group", QJsonObject{{"id", id},
                                                                    {"md5hash", md5},
                                                                    {"positions", positions},
                                                                    {"hwLinked", hwLinked}}}}}});
    }

    // The "SGF_INFO" summaries pushed to the connection so far, in order.
    std::vector<QJsonObject> Summaries() const
    {
        std::vector<QJsonObject> summaries;
        for (const QJsonObject& push : PushTest::Pushes(*connection, "SGF_IMPORT")) {
            const QJsonObject data = push.value("data").toObject();
            if (data.value("updateType") == "SGF_INFO" && !push.contains("commandId"))
                summaries.push_back(data.value("sgfInfo").toObject());
        }
        return summaries;
    }
    // Waits for the count of summaries to reach `count`; the last one, or an empty object.
    QJsonObject SummaryNumber(std::size_t count)
    {
        if (!WaitForQt([&] { return Summaries().size() >= count; }))
            return {};
        return Summaries()[count - 1];
    }
    static QJsonObject GroupOf(const QJsonObject& summary, const QString& id)
    {
        for (const QJsonValue& group : summary.value("groups").toArray())
            if (group.toObject().value("id") == id)
                return group.toObject();
        return {};
    }
    // The hash the summary published for a design group.
    QString HashOf(const QJsonObject& summary, const QString& id)
    {
        return GroupOf(summary, id).value("md5hash").toString();
    }

    SgfImportCoordinator& Coordinator() { return *coordinator; }

    QStringList SystemGroupIds()
    {
        return Read<QStringList>([] {
            QStringList ids;
            for (const VALSystemGroupPtr& group : Layer().GetSystemGroups())
                ids.append(group->GetGuid());
            return ids;
        });
    }
    QStringList PositionIds(const QString& group)
    {
        return Read<QStringList>([&] {
            QStringList ids;
            if (const VALSystemGroupPtr found = Layer().GetSystemGroup(group))
                for (const VALPositionPtr& position : found->GetPositions())
                    ids.append(position->GetGuid());
            return ids;
        });
    }
    // The speaker types of the position, section by section.
    QStringList SpeakerTypes(const QString& positionId)
    {
        return Read<QStringList>([&] {
            QStringList types;
            if (const VALPositionPtr position = Layer().GetPosition(positionId))
                for (const VALSpeakerPtr& speaker : position->GetSpeakers())
                    types.append(speaker->GetSpeakerType());
            return types;
        });
    }
    QString VenueText(const QString& path)
    {
        return Read<QString>([&] {
            return QString::fromStdString(
                ParameterService::GetInstance().GetStringValue(VenueModelId, path.toStdString()));
        });
    }
    double VenueNumber(const QString& path)
    {
        return Read<double>([&] {
            return ParameterService::GetInstance().GetAsNumber(VenueModelId, path.toStdString()).value_or(-9999.0);
        });
    }
    void SetVenueInt(const char* path, int value)
    {
        EXPECT_TRUE(
            Read<bool>([&] { return ParameterService::GetInstance().SetIntegerValue(VenueModelId, path, value); }));
    }
    // The venue-level gain on every speaker's venue slot, enabled.
    void SetVenueGain(double value)
    {
        EXPECT_TRUE(OnProcessingThread([&] {
            for (const VALSpeakerPtr& speaker : Layer().GetAllSpeakers()) {
                const std::optional<int32_t> index =
                    ContributionGroupService::GetInstance().GetAssignedIndex(speaker->GetGuid(), VENUE_GUID);
                ASSERT_TRUE(index);
                const std::string base = "/Audio/User/Gain/Group " + std::to_string(*index) + "/";
                ASSERT_TRUE(devices->SetParameter(speaker->GetGuid().toStdString(), base + "Actual Level",
                                                  std::to_string(value), "number"));
                ASSERT_TRUE(devices->SetParameter(speaker->GetGuid().toStdString(), base + "Enable", "1", "number"));
            }
        }));
    }

    // Opens the design (after writing it under `name`) and gives its first summary.
    QJsonObject OpenDesign(const QJsonObject& document, const QString& name = "import.resn")
    {
        const std::size_t before = Summaries().size();
        EXPECT_EQ(Open(WriteDesign(name, document)).value("status"), 200);
        return SummaryNumber(before + 1);
    }
    // Replaces the design group `id` by what `change` makes of it.
    static QJsonObject Changed(QJsonObject document, const QString& id, const std::function<void(QJsonObject&)>& change)
    {
        QJsonArray groups = document.value("groups").toArray();
        for (qsizetype i = 0; i < groups.size(); ++i) {
            QJsonObject group = groups.at(i).toObject();
            if (group.value("id") != id)
                continue;
            change(group);
            groups.replace(i, group);
        }
        document.insert("groups", groups);
        return document;
    }
    // Rewrites the opened design file in place and waits for the watcher's push.
    QJsonObject Rewrite(const QJsonObject& document, const QString& name = "import.resn")
    {
        const std::size_t before = Summaries().size();
        WriteDesign(name, document);
        return SummaryNumber(before + 1);
    }
    static QJsonObject WithVersion(QJsonObject document, const char* version)
    {
        document.insert("fileinfo", QJsonObject{{"version", version}});
        return document;
    }
    double Number(const QString& guid, const char* path) { return std::stod(DeviceValue(guid, path, "number")); }
    QString PositionPath(const QString& group, const QString& position, const char* key)
    {
        return "venue/systemgroups/" + group + "/positions/" + position + "/" + key;
    }
    std::vector<std::pair<double, double>> Places(const QString& group)
    {
        std::vector<std::pair<double, double>> places;
        for (const QString& position : PositionIds(group))
            places.emplace_back(VenueNumber(PositionPath(group, position, "xpos")),
                                VenueNumber(PositionPath(group, position, "ypos")));
        return places;
    }
    std::vector<int> SpeakerCounts(const QString& group)
    {
        std::vector<int> counts;
        for (const QString& position : PositionIds(group))
            counts.push_back(static_cast<int>(SpeakerIds(position).size()));
        return counts;
    }

    std::unique_ptr<SgfImportCoordinator> coordinator;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QtFileSystemInterface> fileAccess;
    ScriptedFileDialogs* dialogs = nullptr;
    std::unique_ptr<SgfImportHandler> handler;
    // The design document of the project's fixture "import.resn".
    QJsonObject design;
};

} // namespace SgfTopicTest
