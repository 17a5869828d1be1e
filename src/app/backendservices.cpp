#include "backendservices.h"

#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "actiongroups/controller/actiongroupstartup.h"
#include "cloudupdate/cloud_update_handler.h"
#include "cloudupdate/facadefirmwareupgrader.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqcopypasteservice.h"
#include "eq/eqsystemcoordinator.h"
#include "eq/eqvdmsaveservice.h"
#include "programversion.h"
#include "topichandlers/actiongrouphandler.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/qnloghandler.h"
#include "topichandlers/synchandler.h"
#include "topichandlers/venuestructurehandler.h"
#include "topichandlers/veyrahandler.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/capabilities.h"
#include "venuestructure/GroupRelations/groupregistry.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"
#include "venuestructure/Structure/veyrasyncservice.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include <QObject>
#include <QTimer>

#include <utility>

namespace {

constexpr const char* VenueSchemaResource = ":/venue-model.json";

} // namespace

void BackendServices::BuildVenueServices()
{
    std::unique_ptr<IModelInterface>& modelSlot = ControlApiServer::GetInstance().GetModelInterface();
    // Alive until exit: the venue's objects and the other services hold them. Each is built after
    // what it is handed, so it goes before them.
    static VenueAbstractLayer layer(VenueModelExecutor::GetInstance());
    VenueAbstractLayer::Install(layer);
    static DeviceModelExecutor deviceModel(modelSlot);
    DeviceModelExecutor::Install(deviceModel);
    // Never destroyed: the groups must be gone before the model client and the subscription engine.
    static ActionGroupExecutor* const actionGroups =
        new ActionGroupExecutor(modelSlot, ParameterSubscriptionEngine::GetInstance(), InternalEventBus::GetInstance());
    ActionGroupExecutor::Install(*actionGroups);
    static VeyraSyncService veyraSync(modelSlot);
    VeyraSyncService::Install(veyraSync);
    static ContributionGroupService contributionGroups(
        ParameterService::GetInstance(), CapabilityLibraryService::GetInstance(), VenueAbstractLayer::GetInstance());
    ContributionGroupService::Install(contributionGroups);
    static GroupRelationService groupRelations(
        modelSlot, ParameterService::GetInstance(), CapabilityLibraryService::GetInstance(), contributionGroups,
        VenueAbstractLayer::GetInstance(), VenueModelExecutor::GetInstance(), deviceModel);
    GroupRelationService::Install(groupRelations);
    static GroupRelationBuilder relationBuilder(GroupRegistry::GetInstance(), VenueAbstractLayer::GetInstance(),
                                                ParameterService::GetInstance());
    GroupRelationBuilder::Install(relationBuilder);
    static VenueStructureCoordinator structure(deviceModel, relationBuilder, VenueAbstractLayer::GetInstance(),
                                               groupRelations, ParameterService::GetInstance());
    VenueStructureCoordinator::Install(structure);
    // EQ reads and writes through the layer, the parameters, the relations and the band pools.
    static EQBandAllocationService bands(EQServices{VenueAbstractLayer::GetInstance(), ParameterService::GetInstance(),
                                                    GroupRegistry::GetInstance(),
                                                    CapabilityLibraryService::GetInstance()});
    EQBandAllocationService::Install(bands);
    static EQVDMSaveService eqSaves(VenueModelExecutor::GetInstance(), bands);
    EQVDMSaveService::Install(eqSaves);
    static EQSystemCoordinator eqCoordinator(bands, eqSaves);
    EQSystemCoordinator::Install(eqCoordinator);
    static EQCopyPasteService eqCopies(bands, eqCoordinator);
    EQCopyPasteService::Install(eqCopies);
}

void BackendServices::StartTopicsAndVenue(const QString& appDataPath, QObject* timerParent)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    // In this order, as their subsystems land: "PARAMETER", "VEYRA", "DEVICE_DISCOVERY", "ACTION_GROUP", "QNLOG", "SYNC"; the
    // EQ band allocation.
    ParamHandler::GetInstance().Initialize(server, {ParameterSourceRegistry::GetInstance(),
                                                    ParameterSubscriptionEngine::GetInstance(),
                                                    ParameterService::GetInstance(), InternalEventBus::GetInstance()});
    // "VEYRA" reads the device capability store; its files resolve under the data folder, where the
    // definition files were copied.
    VeyraHandler::GetInstance().Initialize(server, Capabilities::GetInstance(), InternalEventBus::GetInstance(),
                                           appDataPath, QString::fromLatin1(CapabilityLibraryResource));
    DeviceDiscoveryHandler::GetInstance().Initialize(server);
    // The EQ band allocation registers with nothing (the EQ coordinator drives it), ahead of the
    // venue schema.
    EQBandAllocationService::GetInstance().Initialize();
    VenueModelExecutor::GetInstance().LoadVenueDefinition(appDataPath, QString::fromLatin1(VenueSchemaResource));
    // Then the capability library, the action-group controller, the EQ system coordinator and
    // "VENUE_STRUCTURE".
    InstallCapabilityLibrary(Capabilities::GetInstance(), CapabilityLibraryService::GetInstance(),
                             VenueAbstractLayer::GetInstance());
    // New speakers' devices are built from the store's files.
    InstallSpeakerModelFiles(Capabilities::GetInstance(), DeviceModelExecutor::GetInstance());
    // Speakers the layer creates get their devices and their contribution-group slots.
    {
        AbstractLayerServices services = VenueAbstractLayer::GetInstance().GetServices();
        services.modelSlot = &server.GetModelInterface();
        services.deviceModelExecutor = &DeviceModelExecutor::GetInstance();
        services.contributionGroups = &ContributionGroupService::GetInstance();
        VenueAbstractLayer::GetInstance().SetServices(services);
    }
    // The action-group executor: the source behind the action-group id, driven on every tick.
    ActionGroupExecutor& actionGroups = ActionGroupExecutor::GetInstance();
    server.SetActionGroupProcessor(&actionGroups);
    // The group relations: the builder writes the registry the action-group controller reads.
    InstallGroupRelationBuilder(VenueAbstractLayer::GetInstance(), GroupRelationBuilder::GetInstance());
    // The relation service copies a group's values to speakers that join it.
    InstallGroupRelationService(VenueAbstractLayer::GetInstance(), GroupRelationService::GetInstance());
    ActionGroupNeighbours neighbours = InstalledActionGroupNeighbours();
    neighbours.executor = &actionGroups;
    neighbours.registry = &GroupRegistry::GetInstance();
    // The controller owns the EQ action-group manager, made over the executor.
    neighbours.makeEQManager = EQActionGroupManagerMaker(EQBandAllocationService::GetInstance(), actionGroups);
    InstallActionGroupNeighbours(std::move(neighbours));
    StartActionGroupController(CapabilityLibraryService::GetInstance(), ParameterService::GetInstance(),
                               ContributionGroupService::GetInstance());
    // The page's own action groups, ahead of "QNLOG" and "SYNC". The event-log topic also gets the
    // store's item callback and the store itself at every start of the server.
    ActionGroupHandler::GetInstance().Register(server, actionGroups);
    QNLogHandler::GetInstance().Initialize(server);
    SyncHandler::GetInstance().Initialize(server);
    // Speakers entering and leaving groups carry their EQ bands from here on.
    InstallEQBandAllocation(EQBandAllocationService::GetInstance(), VenueAbstractLayer::GetInstance());
    // Following positions take their band structure from the same allocation.
    InstallEQBandCopies(EQBandAllocationService::GetInstance(), GroupRelationService::GetInstance());
    // The EQ state summary is for diagnostics: the timer is wired but never started.
    auto* eqSummaryTimer = new QTimer(timerParent);
    QObject::connect(eqSummaryTimer, &QTimer::timeout, eqSummaryTimer,
                     [] { EQBandAllocationService::GetInstance().DebugPrintStateSummary(); });
    // The EQ system coordinator: it starts the allocations' mirror in the venue model, and every
    // relation change and venue load ends in its resync.
    ActionGroupController* controller = ActionGroupController::GetInstance();
    EQSystemCoordinator& eqCoordinator = EQSystemCoordinator::GetInstance();
    eqCoordinator.Initialize(controller);
    GroupRelationBuilder::GetInstance().SetEQStateSync(&eqCoordinator);
    VenueStructureCoordinator::GetInstance().SetEQVenueReload(&eqCoordinator);
    // "VENUE_STRUCTURE", after the EQ system; without a controller (a neighbour missing) the
    // structure edits still work and the EQ subscriptions say they are not initialised.
    VenueStructureHandler::GetInstance().Initialize(
        server,
        {GroupRelationService::GetInstance(), VenueAbstractLayer::GetInstance(),
         VenueStructureCoordinator::GetInstance(), eqCoordinator, EQCopyPasteService::GetInstance()},
        eqCoordinator.GetEQActionGroupManager());
}

void BackendServices::StartCloudUpdater(const QString& appDataPath,
                                        std::function<void(int kind, bool disable)> sleepControl,
                                        const QString& cloudInfoEndpoint, const std::string& firmwarePublicKey)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    static FacadeFirmwareUpgrader firmwareUpgrader(server.GetModelInterface());
    CloudUpdateHandler& cloudUpdate = CloudUpdateHandler::GetInstance();
    cloudUpdate.SetFirmwareUpgrader(&firmwareUpgrader);
    cloudUpdate.Initialize(server, appDataPath, QString::fromLatin1(ProgramVersion),
                           QString::fromLatin1(PreviousProgramVersion), std::move(sleepControl), cloudInfoEndpoint,
                           firmwarePublicKey);
}

void BackendServices::RemoveActionGroups()
{
    ActionGroupExecutor::GetInstance().RemoveAllActionGroups();
}

void BackendServices::StopVenue()
{
    VenueAbstractLayer::GetInstance().Shutdown();
    VenueModelExecutor::GetInstance().Shutdown();
    StopActionGroupController();
}
