#pragma once
// The "SGF_IMPORT" topic through the real dispatcher over a WebSocket on loopback, beside
// "VENUE_STRUCTURE": the venue model from the shipped schema, the abstract layer with every venue
// service installed, the group registry and the action-group controller, simulated loudspeakers
// of the object model in the server's model slot, and the file system interface with scripted
// dialogs. The structure coordinator tells the design-file import of its edits, as at start-up.
// The venue model registers itself for the life of the process, so these tests run in child
// processes of their own.

#include "files/SGF/sgf_info.h"
#include "files/SGF/sgfimportcoordinator.h"
#include "files/SGF/sgfimporthandler.h"
#include "files/file_dialogs.h"
#include "files/qtfilesysteminterface.h"
#include "topichandlers/venuestructurehandler.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/ActionGroups/actiongroupcontroller.h"
#include "venue/VenueLogic/ActionGroups/actiongroupstartup.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/VenueLogic/EQ/eqbandallocationservice.h"
#include "venue/VenueLogic/GroupRelations/groupregistry.h"
#include "venue/VenueLogic/GroupRelations/grouprelationbuilder.h"
#include "venue/VenueLogic/GroupRelations/grouprelationservice.h"
#include "venue/VenueLogic/Structure/venuestructurecoordinator.h"
#include "venue/VenueLogic/venuekeys.h"
#include "venue/action_groups/actiongroup.h"
#include "venue/action_groups/actiongroupexecutor.h"

#include "controlapi/parameters/parameterservice.h"
#include "controlapi_testsupport/pushserverfixture.h"
#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/venueservices.h"

#include "sgftestsupport.h"
#include "testsupport/hloggeroutput.h"
#include "testsupport/tempfolder.h"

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
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace SgfTopicTest {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using VenueServicesTest::AmpTables;
using VenueServicesTest::VeyraDeviceModel;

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

// Only keeps what is registered, so the action-group controller can run.
class KeptEQManagedGroups : public IEQActionGroupManager {
public:
    void RegisterEQManagedAG(const QString& scopeId, const QString& key, const std::map<QString, QString>&) override
    {
        kept[scopeId].insert(key);
    }
    void UnregisterEQManagedAG(const QString& scopeId, const QString& key) override { kept[scopeId].erase(key); }
    std::map<QString, std::set<QString>> kept;
};

inline const QJsonObject& LibraryRoot()
{
    static const QJsonObject root = CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath());
    return root;
}

// The design file `name` holds: its container around the design document.
inline QByteArray Container(const QJsonObject& design)
{
    return QJsonDocument(QJsonObject{{"FileType", "resn"}, {"SgfData", QJsonObject{{"Data", design}}}}).toJson();
}

class SgfTopicFixture : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        HLoggerOutput::Get();
        Forwarding();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(LibraryRoot()));
        tables = std::make_unique<AmpTables>(LibraryRoot());
        auto created = std::make_unique<VeyraDeviceModel>();
        devices = created.get();
        Server().SetModelInterface(std::move(created));
        VenueModelExecutor::GetInstance().LoadVenueDefinition(QString::fromStdString(folder.Path().string()),
                                                              ":/venue-model.json");
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(tables.get());
        VenueAbstractLayer::GetInstance().SetServices(VenueServicesTest::AllVenueServices(tables.get()));
        ContributionGroupService::GetInstance().InitializeFromVenue();
        EQBandAllocationService::GetInstance().ClearAllState();
        ActionGroupNeighbours neighbours;
        neighbours.executor = &ActionGroupExecutor::GetInstance();
        neighbours.registry = &GroupRegistry::GetInstance();
        neighbours.makeEQManager = [](IActionGroupExecutor&) { return std::make_unique<KeptEQManagedGroups>(); };
        InstallActionGroupNeighbours(neighbours);
        ASSERT_TRUE(StartActionGroupController(CapabilityLibraryService::GetInstance(), ParameterService::GetInstance(),
                                               ContributionGroupService::GetInstance()));
        VenueStructureHandler::GetInstance().Initialize(
            &ActionGroupController::GetInstance()->GetEQActionGroupManager());
        VenueStructureCoordinator::GetInstance().SetSystemGroupsChangedListener(&SgfImportCoordinator::GetInstance());

        std::filesystem::create_directories(Designs());
        design = SgfTest::Design("import.resn");
        engine = std::make_unique<QQmlEngine>();
        fileAccess = std::make_unique<QtFileSystemInterface>(Q(folder.Path() / "data"), Q(folder.Path() / "documents"),
                                                             engine.get(), nullptr);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        fileAccess->setFileDialogs(std::move(scripted));
        handler = std::make_unique<SgfImportHandler>(Q(folder.Path() / "documents"), fileAccess.get());
        Forwarding().target = handler.get();

        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
    }
    void TearDown() override
    {
        connection.reset();
        Server().Stop();
        Forwarding().target = nullptr;
        handler.reset();
        SgfImportCoordinator::GetInstance().ClearSgfData();
        VenueStructureCoordinator::GetInstance().SetSystemGroupsChangedListener(nullptr);
        fileAccess.reset();
        engine.reset();
        VenueAbstractLayer::GetInstance().Shutdown();
        GroupRelationBuilder::GetInstance().RebuildAllRelations();
        ContributionGroupService::GetInstance().InitializeFromVenue();
        EQBandAllocationService::GetInstance().ClearAllState();
        VenueAbstractLayer::GetInstance().SetServices(AbstractLayerServices());
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(nullptr);
        devices = nullptr;
        PushServerTest::TearDown();
        VenueModelExecutor::GetInstance().Shutdown();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        std::filesystem::current_path(previousFolder);
    }

    static QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
    std::filesystem::path Designs() const { return folder.Path() / "designs"; }

    // Sends one request of the topic and waits for its reply's "data" with "status" copied in.
    QJsonObject Ask(const char* topic, const QJsonObject& data)
    {
        const QString id = "c" + QString::number(++requests);
        connection->Send(connection->Request(topic, id, data));
        QJsonObject reply;
        WaitForQt(
            [&] {
                for (const QJsonObject& message : connection->Messages())
                    if (message.value("commandId") == id) {
                        reply = message.value("data").toObject();
                        reply.insert("status", message.value("status"));
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(60));
        return reply;
    }
    QJsonObject AskSgf(const QJsonObject& data) { return Ask("SGF_IMPORT", data); }
    QJsonObject AskStructure(const QJsonObject& data) { return Ask("VENUE_STRUCTURE", data); }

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

    // Runs on the processing thread, where the venue lives, and hands back what `read` gave.
    template <class T>
    T Read(std::function<T()> read)
    {
        T result{};
        EXPECT_TRUE(OnProcessingThread([&] { result = read(); }));
        return result;
    }
    static VenueAbstractLayer& Layer() { return VenueAbstractLayer::GetInstance(); }
    static SgfImportCoordinator& Coordinator() { return SgfImportCoordinator::GetInstance(); }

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
    // Every speaker id of the position, section by section.
    QStringList SpeakerIds(const QString& positionId)
    {
        return Read<QStringList>([&] {
            QStringList ids;
            if (const VALPositionPtr position = Layer().GetPosition(positionId))
                for (const VALSpeakerPtr& speaker : position->GetSpeakers())
                    ids.append(speaker->GetGuid());
            return ids;
        });
    }
    // "<type> x<count>" per section of the position, sections in the position's order.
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
    std::string DeviceValue(const QString& guid, const char* path, const char* format = "string")
    {
        return Read<std::string>([&] { return devices->Value(guid.toStdString(), path, format); });
    }
    // The values written to a device parameter, in order.
    std::vector<std::string> Written(const QString& guid, const char* path)
    {
        return Read<std::vector<std::string>>([&] {
            std::vector<std::string> values;
            for (const auto& write : devices->writeLog)
                if (write.guid == guid.toStdString() && write.path == path)
                    values.push_back(write.value);
            return values;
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
    int VenueInt(const QString& path)
    {
        return Read<int>([&] {
            return ParameterService::GetInstance().GetAsInteger(VenueModelId, path.toStdString()).value_or(-1);
        });
    }
    void SetVenueInt(const char* path, int value)
    {
        EXPECT_TRUE(
            Read<bool>([&] { return ParameterService::GetInstance().SetIntegerValue(VenueModelId, path, value); }));
    }
    std::set<QString> Related(const char* from, const QString& id, const char* to)
    {
        return Read<std::set<QString>>([&] { return GroupRegistry::GetInstance().GetRelated(from, id, to); });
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

    TestSupport::TempFolder folder;
    std::filesystem::path previousFolder;
    std::unique_ptr<AmpTables> tables;
    VeyraDeviceModel* devices = nullptr;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QtFileSystemInterface> fileAccess;
    ScriptedFileDialogs* dialogs = nullptr;
    std::unique_ptr<SgfImportHandler> handler;
    std::unique_ptr<TestClient> connection;
    int requests = 0;
    // The design document of the project's fixture "import.resn".
    QJsonObject design;
};

} // namespace SgfTopicTest
