#pragma once
// Shared by the tests of the venue services that keep devices and contribution groups in step: the
// real venue model executor with the shipped schema, the abstract layer wired to the real
// contribution-group service and device model executor, the shipped capability library, and real
// simulated loudspeakers built from the project's files behind the model interface. The executor
// registers itself under the venue model id for the life of the process, so each case runs in a
// process of its own (ctest starts one per case), twice, to show that its fixture leaves nothing
// behind for the next.

#include "eq/eqbandallocationservice.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "venue/VenueDataModel/venuekeys.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"

#include "controlapi/controlapiserver.h"

#include "amptables.h"
#include "capabilitytestsupport.h"
#include "modelclient_testsupport/veyradevicemodel.h"
#include "testsupport/qttestapp.h"
#include "venuetestsupport.h"

#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace VenueServicesTest {

inline const QJsonObject& LibraryRoot()
{
    static const QJsonObject root = CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath());
    return root;
}

class VenueServicesFixture : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        VenueFixture::SetUp();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(temp.Path());
        ASSERT_FALSE(LibraryRoot().isEmpty());
        ASSERT_TRUE(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(LibraryRoot()));
        tables = std::make_unique<AmpTables>(LibraryRoot());
        auto created = std::make_unique<VeyraDeviceModel>();
        model = created.get();
        ControlApiServer::GetInstance().SetModelInterface(std::move(created));
        executor().LoadVenueDefinition(QString::fromStdString(temp.Path()), QStringLiteral(":/venue-model.json"));
        ASSERT_TRUE(executor().HasParameter(QStringLiteral("venue/systemgroups")));
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(tables.get());
        AbstractLayerServices services;
        services.modelSlot = &ControlApiServer::GetInstance().GetModelInterface();
        services.deviceCapabilities = tables.get();
        services.capabilityLibrary = &CapabilityLibraryService::GetInstance();
        services.deviceModelExecutor = &DeviceModelExecutor::GetInstance();
        services.contributionGroups = &ContributionGroupService::GetInstance();
        layer().SetServices(services);
        // Tables and name subscriptions of an earlier test go.
        cg().InitializeFromVenue();
    }
    void TearDown() override
    {
        layer().Shutdown();
        cg().InitializeFromVenue();
        layer().SetServices(AbstractLayerServices());
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(nullptr);
        executor().Shutdown();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        model = nullptr;
        std::filesystem::current_path(previousFolder);
        VenueFixture::TearDown();
    }

    static VenueModelExecutor& executor() { return VenueModelExecutor::GetInstance(); }
    static VenueAbstractLayer& layer() { return VenueAbstractLayer::GetInstance(); }
    static ContributionGroupService& cg() { return ContributionGroupService::GetInstance(); }

    VALSystemGroupPtr MakeGroup(const QString& id)
    {
        NewSystemGroupData data;
        data.id = id;
        data.name = "Group " + id;
        data.groupType = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);
        return layer().CreateSystemGroup(data);
    }
    static VALPositionPtr AddPosition(const VALSystemGroupPtr& group, const QString& id)
    {
        NewPositionData data;
        data.id = id;
        data.systemGroupId = group->GetGuid();
        data.name = "Position " + id;
        return group->AddPosition(data);
    }
    // A speaker of a type the library ships, its device created and named `qnid`.
    static VALSpeakerPtr AddSpeaker(const VALPositionPtr& position, const QString& id, const QString& qnid,
                                    const QString& type = QStringLiteral("POINT-MODEL-A"))
    {
        return position->AddSpeaker(id, SectionType::MAINS, type, qnid, true);
    }
    static VALUserGroupPtr MakeUserGroup(const QString& id, const QString& name)
    {
        const VALUserGroupPtr group = layer().CreateUserGroup(id);
        group->SetName(name);
        return group;
    }

    // A slot parameter of the gain or delay bank, in the "string" format.
    std::string Slot(const QString& circuit, const char* bank, int32_t index, const char* parameter)
    {
        return model->Value(circuit.toStdString(),
                            std::string("/Audio/User/") + bank + "/Group " + std::to_string(index) + "/" + parameter);
    }
    void SetSlot(const QString& circuit, const char* bank, int32_t index, const char* parameter,
                 const std::string& value, const char* format = "string")
    {
        ASSERT_TRUE(model->SetParameter(
            circuit.toStdString(),
            std::string("/Audio/User/") + bank + "/Group " + std::to_string(index) + "/" + parameter, value, format));
    }

    TestSupport::TempFolder temp;
    std::filesystem::path previousFolder;
    std::unique_ptr<AmpTables> tables;
    VeyraDeviceModel* model = nullptr;
};

// The same, with the EQ band allocation emptied before and after each test, and handed to the
// group relation service for its band checks and copies as start-up hands it.
class VenueServicesWithEQFixture : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        eq().ClearAllState();
        GroupRelationService::GetInstance().SetEQBands(&eq());
    }
    void TearDown() override
    {
        GroupRelationService::GetInstance().SetEQBands(nullptr);
        eq().ClearAllState();
        VenueServicesFixture::TearDown();
    }
    static EQBandAllocationService& eq() { return EQBandAllocationService::GetInstance(); }
};

} // namespace VenueServicesTest
