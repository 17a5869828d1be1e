#pragma once
// Save and load over the program's real parts: the control API server on loopback with the
// "FILE_MANAGEMENT" handler over the real save supervisor and "VENUE_STRUCTURE" registered as at
// start-up, the dirty flag wired to the handler as at start-up, the venue model from the shipped
// schema, the abstract layer with every venue service, the capability store from the shipped
// library, and simulated loudspeakers of the object model in the server's model slot (reporting
// their value changes). Files live in a temporary folder; dialogs are scripted. The venue's
// singletons live as long as the process: the fixture wires them at set-up and empties them at
// tear-down, so that a case passes whatever case ran before it in the same process.

#include "filetopic.h"
#include "processvenue.h"

#include "SaveLoadCoordinator/savesupervisor.h"
#include "SaveLoadCoordinator/savesupervisorwiring.h"
#include "file_dialogs.h"
#include "filemanagementhandler.h"
#include "qtfilesysteminterface.h"

#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "actiongroups/controller/actiongroupstartup.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqsystemcoordinator.h"
#include "eq/eqvdmsaveservice.h"
#include "topichandlers/venuestructurehandler.h"
#include "topichandlers_testsupport/structuretopicfixture.h"
#include "utils/loadangularview.h"
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/capabilities.h"
#include "venuestructure/GroupRelations/groupregistry.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/parameters/parameterservice.h"
#include "modelclient_testsupport/veyradevicemodel.h"
#include "modelcontract/formats/valueformats.h"
#include "testsupport/hloggeroutput.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/venueservices.h"

#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace ProjectTest {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

inline QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// The object model's simulated loudspeakers, which here also report every value change to their
// subscribers, as the model client does.
class ReportingDeviceModel : public VenueServicesTest::VeyraDeviceModel {
public:
    bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                            const std::string& path, const std::string& formatName) override
    {
        const std::uint32_t format = Veyra::ParseValueFormat(formatName);
        if (format == Veyra::ValueFormat::Invalid)
            return false;
        ++subscriptions;
        return implementation().SubscribeParameter(guid, handle, callback, path, format);
    }
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override
    {
        return implementation().UnsubscribeParameter(guid, handle);
    }
    // A write to a path holding `failingPath` throws, as a failing model client may.
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override
    {
        {
            std::lock_guard<std::mutex> hold(failLock);
            if (!failingPath.empty() && path.find(failingPath) != std::string::npos)
                throw std::runtime_error("the model refused " + path);
        }
        return VeyraDeviceModel::SetParameter(guid, path, value, formatName);
    }
    // A list of writes: those before the first failing one go in, then it throws.
    bool SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                             std::vector<std::string>* failedGuids) override
    {
        std::string failing;
        {
            std::lock_guard<std::mutex> hold(failLock);
            failing = failingPath;
        }
        for (const auto& [guid, list] : requests) {
            const auto refused = std::find_if(list.begin(), list.end(), [&](const Veyra::ParameterRequest& request) {
                return !failing.empty() && request.path.find(failing) != std::string::npos;
            });
            if (refused == list.end())
                continue;
            if (refused != list.begin())
                VeyraDeviceModel::SetParametersByPath({{guid, Veyra::ParameterRequests(list.begin(), refused)}},
                                                      failedGuids);
            throw std::runtime_error("the model refused " + refused->path);
        }
        return VeyraDeviceModel::SetParametersByPath(requests, failedGuids);
    }
    void FailWritesTo(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(failLock);
        failingPath = path;
    }
    std::atomic<int> subscriptions{0};

private:
    std::mutex failLock;
    std::string failingPath;
};

inline const QJsonObject& LibraryRoot()
{
    static const QJsonObject root = CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath());
    return root;
}

class ProjectFixture : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        FileManagementTest::FileTopic();
        PushServerTest::SetUp();
        HLoggerOutput::Get();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        dataPath = Root() / "data";
        documentsPath = Root() / "documents";
        std::filesystem::create_directories(documentsPath);

        ASSERT_TRUE(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(LibraryRoot()));
        Capabilities::GetInstance().LoadCapabilities(CapabilityTest::ShippedLibraryPath(),
                                                     QString::fromStdString(VenueServicesTest::ResourcesDir()));
        tables = std::make_unique<VenueServicesTest::AmpTables>(LibraryRoot());
        auto created = std::make_unique<ReportingDeviceModel>();
        devices = created.get();
        Server().SetModelInterface(std::move(created));
        // The EQ system among them: a load ends in its realignment.
        ASSERT_NO_FATAL_FAILURE(StructureTopicTest::WireVenueAsAtStartUp(folder.Path(), *tables));

        // As at start-up: the file access, the supervisor, the handler over both.
        engine = std::make_unique<QQmlEngine>();
        files = new QtFileSystemInterface(Q(dataPath), Q(documentsPath), engine.get());
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        files->setFileDialogs(std::move(scripted));
        supervisor = std::make_unique<SaveSupervisor>(ControlApiServer::GetInstance(), ProcessVenue(), files);
        MakeAutoSave();
        handler =
            std::make_unique<FileManagementHandler>(ControlApiServer::GetInstance(), Q(dataPath), Q(documentsPath),
                                                    files, &view, supervisor.get(), autoSave, nullptr);
        ConnectDirtyFlagToHandler(*supervisor, *handler, files);
        FileManagementTest::FileTopic().Set(
            [this](HandlerResponse& response, const MessageInfo& info, const QJsonObject& data) {
                return handler->ProcessMessage(response, info, data);
            },
            [this](const std::string& id) { handler->ClientDisconnected(id); }, [this] { handler->Reset(); });
        ASSERT_TRUE(StartServer());
        page = std::make_unique<TestClient>();
        ASSERT_TRUE(page->Connect(port));
    }
    void TearDown() override
    {
        page.reset();
        Server().Stop();
        FileManagementTest::FileTopic().Set({});
        handler.reset(); // deletes the file access
        supervisor.reset();
        engine.reset();
        StructureTopicTest::UnwireVenue();
        devices = nullptr;
        PushServerTest::TearDown();
        VenueModelExecutor::GetInstance().Shutdown();
        // The venue's flag as a fresh process has it: clean, and locked until a new venue or a load.
        VenueDataModel::GetInstance().ResetDirtyFlag();
        VenueDataModel::GetInstance().LockDirtyFlag();
        std::filesystem::current_path(previousFolder);
    }

    // Where the data and documents folders lie; a test whose processes share them names another.
    virtual std::filesystem::path Root() { return folder.Path(); }
    // Made after the supervisor, before the handler that takes it (autosave's tests).
    virtual void MakeAutoSave() {}

    // Runs on the processing thread, where the venue and the supervisor work.
    void Run(std::function<void()> task) { ASSERT_TRUE(OnProcessingThread(std::move(task))); }
    template <class T>
    T Read(std::function<T()> read)
    {
        T result{};
        EXPECT_TRUE(OnProcessingThread([&] { result = read(); }));
        return result;
    }

    // One request on the page's connection; its reply's "data" with "status" copied in.
    QJsonObject Ask(const char* topic, QJsonObject data)
    {
        return PushTest::AskFor(*page, topic, "c" + QString::number(++requests), data, std::chrono::seconds(60));
    }

    // A point-source group "G" with positions "G-P1", "G-P2", each with `count` speakers.
    static QJsonObject GroupRequest(const QString& id, int count, const QString& type = "POINT-MODEL-A")
    {
        QJsonArray positions;
        for (int i = 1; i <= 2; ++i)
            positions.append(QJsonObject{{"positionId", id + "-P" + QString::number(i)},
                                         {"systemGroupGuid", id},
                                         {"x", 1.5 * i},
                                         {"y", 2.5},
                                         {"name", "Position " + QString::number(i)},
                                         {"orientation", 0}});
        return QJsonObject{{"systemGroupGuid", id},  {"name", "Group " + id}, {"groupType", 3},
                           {"symmetry", 0},          {"hwLinked", true},      {"color", 7},
                           {"positions", positions}, {"speakerType", type},   {"section", 1},
                           {"speakerCount", count}};
    }
    QJsonObject CreateGroup(const QString& id, int count)
    {
        return Ask("VENUE_STRUCTURE", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", GroupRequest(id, count)}});
    }

    QStringList SpeakerIds()
    {
        return Read<QStringList>([] {
            QStringList ids;
            for (const VALSpeakerPtr& speaker : VenueAbstractLayer::GetInstance().GetAllSpeakers())
                ids.append(speaker->GetGuid());
            ids.sort();
            return ids;
        });
    }
    std::string DeviceValue(const QString& guid, const std::string& path, const char* format = "variant")
    {
        return Read<std::string>([&] { return devices->Value(guid.toStdString(), path, format); });
    }
    void SetDeviceValue(const QString& guid, const std::string& path, const std::string& value)
    {
        Run([&] { EXPECT_TRUE(devices->SetParameter(guid.toStdString(), path, value, "variant")) << path; });
    }
    QString VenueValue(const QString& path)
    {
        return Read<QString>([&] { return VenueModelExecutor::GetInstance().GetParameterString(path); });
    }

    // Writes a project file of the documents folder; returns its name without extension.
    QString WriteProject(const QString& name, const QByteArray& content)
    {
        EXPECT_TRUE(TestSupport::WriteFile(documentsPath / (name.toStdString() + ".malv"), content.toStdString()));
        return name;
    }
    std::string ReadProject(const QString& name)
    {
        return TestSupport::ReadFile(documentsPath / (name.toStdString() + ".malv"));
    }
    FileInfo Record(const QString& name) const
    {
        FileInfo info;
        info.path = Q(documentsPath);
        info.name = name;
        return info;
    }

    // Saves the venue to documents/<name>.malv through the supervisor, as SAVE_CONFIG does.
    void Save(const QString& name)
    {
        Run([&] {
            FileInfo info = Record(name);
            FileSystemError error;
            ASSERT_TRUE(supervisor->SaveVenue(info, error, false, false)) << error.message.toStdString();
            supervisor->MarkVenueSaved(info);
        });
    }
    FileSystemError Load(const QString& name)
    {
        FileSystemError error;
        Run([&] {
            FileInfo info = Record(name);
            supervisor->LoadVenue(info, error, false);
        });
        return error;
    }

    // Everything a load replaces, as one text: structure, every speaker's contribution slots and
    // saved values, the read-write EQ bands of every group, the venue's configuration.
    std::string VenueState()
    {
        return Read<std::string>([this] {
            std::string text;
            VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
            EQBandAllocationService& eq = EQBandAllocationService::GetInstance();
            auto bands = [&](const QString& group) {
                for (const char* type : {"PEQ", "LPF", "HPF"})
                    for (const VirtualBand& band : eq.GetAllocatedReadWriteBands(group, type)) {
                        text += "  eq " + group.toStdString() + " " + type + " " + std::to_string(band.vbNumber);
                        for (const PBAssignment& assignment : band.assignments)
                            text += " " + assignment.circuitId.toStdString() + "=" +
                                    std::to_string(assignment.physicalIndex);
                        text += "\n";
                    }
            };
            bands(QStringLiteral("VENUE_GUID"));
            for (const VALSystemGroupPtr& group : layer.GetSystemGroups()) {
                text += "group " + group->GetGuid().toStdString() + "\n";
                bands(group->GetGuid());
                for (const VALPositionPtr& position : group->GetPositions()) {
                    text += " position " + position->GetGuid().toStdString() + "\n";
                    bands(position->GetGuid());
                    for (const VALSpeakerPtr& speaker : position->GetSpeakers()) {
                        const std::string id = speaker->GetGuid().toStdString();
                        text += "  speaker " + id + "\n";
                        for (int slot = 1; slot <= 4; ++slot)
                            for (const char* bank : {"Gain", "Delay"})
                                for (const char* field : {"ID", "Name", "Enable", "Active"}) {
                                    const std::string path = std::string("/Audio/User/") + bank + "/Group " +
                                                             std::to_string(slot) + "/" + field;
                                    text += "   " + path + "=" + devices->Value(id, path, "variant") + "\n";
                                }
                        for (const char* path :
                             {"/configuration/device/name", "/Audio/User/Delay/Actual Ambient TempC"})
                            text += "   " + std::string(path) + "=" + devices->Value(id, path, "variant") + "\n";
                    }
                }
            }
            for (const char* key : {"speakerindex", "ambienttemperaturecelsius", "appversion"})
                text += std::string(key) + "=" +
                        VenueModelExecutor::GetInstance()
                            .GetParameterString(QString("venue/configsettings/") + key)
                            .toStdString() +
                        "\n";
            return text;
        });
    }

    // A venue worth saving: two positions of two speakers, values off their defaults, an EQ band.
    void BuildVenue()
    {
        ASSERT_EQ(CreateGroup("G", 2).value("status"), 200);
        const QStringList ids = SpeakerIds();
        ASSERT_EQ(ids.size(), 4);
        SetDeviceValue(ids.at(0), "/configuration/device/name", "Left \"1\"");
        SetDeviceValue(ids.at(1), "/Audio/User/Delay/Actual Ambient TempC", "30");
        Run([] {
            VenueModelExecutor::GetInstance().SetParameterString("venue/configsettings/appversion", "9.9\ttab");
            EXPECT_TRUE(EQBandAllocationService::GetInstance().ConvertAvailableToAllocated("G-P1", GroupLevel::Position,
                                                                                           "PEQ", 1, false));
        });
    }

    TestSupport::TempFolder folder;
    std::filesystem::path previousFolder;
    std::filesystem::path dataPath;
    std::filesystem::path documentsPath;
    std::unique_ptr<VenueServicesTest::AmpTables> tables;
    ReportingDeviceModel* devices = nullptr;
    std::unique_ptr<QQmlEngine> engine;
    QtFileSystemInterface* files = nullptr;
    ScriptedFileDialogs* dialogs = nullptr;
    LoadAngularView view;
    std::unique_ptr<SaveSupervisor> supervisor;
    IAutoSaveProcessor* autoSave = nullptr;
    std::unique_ptr<FileManagementHandler> handler;
    std::unique_ptr<TestClient> page;
    int requests = 0;
};

} // namespace ProjectTest
