#pragma once
// The "VENUE_STRUCTURE" topic through the real dispatcher over a WebSocket on loopback: the
// handler registered as at start-up, the venue model from the shipped schema, the abstract layer
// with every venue service installed, the group registry and the action-group controller behind
// it, and simulated loudspeakers built from the project's files in the server's model slot. Each
// case wires the venue's process-wide services and unwires them again, so cases run in any
// order in one process or each in its own.

#include "topichandlers/venuestructurehandler.h"
#include "topichandlers_testsupport/venuewiring.h"

#include "actiongroups/actiongroup.h"
#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "actiongroups/controller/actiongroupstartup.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqsystemcoordinator.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venuestructure/GroupRelations/groupregistry.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/parameters/parameterservice.h"
#include "controlapi_testsupport/pushserverfixture.h"
#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/venueservices.h"
#include "venue_testsupport/venuetestsupport.h"

#include "testsupport/tempfolder.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace StructureTopicTest {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using VenueServicesTest::AmpTables;
using VenueServicesTest::VeyraDeviceModel;

// Speaker types of the shipped library, group types and a symmetry of the requests.
inline const char* const ArrayType = "ARRAY-MODEL-A";
inline const char* const PointType = "POINT-MODEL-A";
constexpr int RepeatingArray = 0;
constexpr int PointSource = 3;
constexpr int AllSame = 2;

inline const QJsonObject& LibraryRoot()
{
    static const QJsonObject root = CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath());
    return root;
}

// The venue as start-up wires it: the model from the shipped schema (kept in `folder`), the
// devices' files, and the venue's services over them (VenueWiring). The registry keeps its
// observers for the life of the process: one controller serves every test of the process, and
// each test leaves no relation behind; the venue's group-enable action group is made anew for
// each test.
inline void WireVenueAsAtStartUp(const std::filesystem::path& folder, AmpTables& tables)
{
    VenueModelExecutor::GetInstance().LoadVenueDefinition(QString::fromStdString(folder.string()),
                                                          ":/venue-model.json");
    DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(&tables);
    ASSERT_TRUE(VenueWiring::WireServices(tables));
}

// Undoes WireVenueAsAtStartUp for the next test of the process: no relation, circuit, EQ action
// group or band allocation is left, and the services and amplifier tables are let go.
inline void UnwireVenue()
{
    VenueWiring::UnwireServices();
    DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(nullptr);
}

class StructureTopicFixture : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        HLoggerOutput::Get();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(LibraryRoot()));
        tables = std::make_unique<AmpTables>(LibraryRoot());
        auto created = std::make_unique<VeyraDeviceModel>();
        devices = created.get();
        Server().SetModelInterface(std::move(created));
        ASSERT_NO_FATAL_FAILURE(WireVenueAsAtStartUp(folder.Path(), *tables));
        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
    }
    void TearDown() override
    {
        connection.reset();
        Server().Stop();
        UnwireVenue();
        devices = nullptr;
        PushServerTest::TearDown();
        VenueModelExecutor::GetInstance().Shutdown();
        std::filesystem::current_path(previousFolder);
    }

    // Sends one request and waits for its reply's "data" with "status" copied in; empty when none.
    QJsonObject Ask(QJsonObject data) { return AskTopic("VENUE_STRUCTURE", std::move(data)); }
    QJsonObject AskTopic(const char* topic, QJsonObject data)
    {
        return PushTest::AskFor(*connection, topic, "c" + QString::number(++requests), data, std::chrono::seconds(60));
    }
    static QJsonObject Done(const char* command)
    {
        return QJsonObject{{"command", QString("AT_") + command}, {"status", 200}};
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

    static QJsonObject Position(const QString& id, const QString& group)
    {
        return QJsonObject{{"positionId", id}, {"systemGroupGuid", group}, {"x", 1.5},
                           {"y", 2.5},         {"name", "Position " + id}, {"orientation", 0}};
    }
    // A group request of `positions` positions "<id>-P<n>", each with `count` speakers of `type`.
    static QJsonObject Group(const QString& id, int groupType, int positions, const QString& type, int count,
                             int symmetry = 0, bool hwLinked = true)
    {
        QJsonArray list;
        for (int i = 1; i <= positions; ++i)
            list.append(Position(id + "-P" + QString::number(i), id));
        return QJsonObject{{"systemGroupGuid", id}, {"name", "Group " + id}, {"groupType", groupType},
                           {"symmetry", symmetry},  {"hwLinked", hwLinked},  {"color", 7},
                           {"positions", list},     {"speakerType", type},   {"section", 1},
                           {"speakerCount", count}};
    }
    QJsonObject CreateGroup(const QJsonObject& group)
    {
        return Ask({{"command", "CREATE_SYS_GROUPS"}, {"groupData", group}});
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
    std::string DeviceValue(const QString& guid, const char* path, const char* format = "string")
    {
        return Read<std::string>([&] { return devices->Value(guid.toStdString(), path, format); });
    }
    QString VenueValue(const QString& path)
    {
        return Read<QString>([&] { return VenueModelExecutor::GetInstance().GetParameterString(path); });
    }
    int VenueInt(const QString& path)
    {
        return Read<int>([&] {
            return ParameterService::GetInstance().GetAsInteger(VenueModelId, path.toStdString()).value_or(-1);
        });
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
    std::set<QString> Related(const char* from, const QString& id, const char* to)
    {
        return Read<std::set<QString>>([&] { return GroupRegistry::GetInstance().GetRelated(from, id, to); });
    }
    // The action-group bindings of a device.
    int BindingsOf(const QString& guid)
    {
        return Read<int>([&] {
            int count = 0;
            ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
            for (const QString& name : executor.GroupNames())
                if (const ActionGroup* group = executor.FindActionGroup(name))
                    for (const auto& [key, binding] : group->GetBindings())
                        count += key.startsWith(guid + ":");
            return count;
        });
    }
    std::set<QString> Owners()
    {
        return Read<std::set<QString>>([&] {
            std::set<QString> owners;
            for (const auto& [owner, groups] : ActionGroupController::GetInstance()->Owners())
                if (!groups.empty())
                    owners.insert(owner);
            return owners;
        });
    }

    TestSupport::TempFolder folder;
    std::filesystem::path previousFolder;
    std::unique_ptr<AmpTables> tables;
    VeyraDeviceModel* devices = nullptr;
    std::unique_ptr<TestClient> connection;
    int requests = 0;
};

} // namespace StructureTopicTest
