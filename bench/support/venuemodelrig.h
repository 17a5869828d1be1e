#pragma once
// The venue's benchmarks over real simulated loudspeakers: a scratch working folder (the devices
// keep their files under ./storage), the shipped capability library, the device model in the
// control API's model slot, the venue model from the shipped schema and the speaker types' files
// for the device model executor. End undoes it all, after the benchmark has emptied its services.

#include "support/scratchfolder.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "controlapi/controlapiserver.h"

#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/wiredservices.h"

#include <memory>
#include <optional>
#include <string>

namespace BenchSupport {

struct VenueModelRig {
    std::optional<ScratchWorkingFolder> folder;
    std::unique_ptr<VenueServicesTest::AmpTables> tables;
    VenueServicesTest::VeyraDeviceModel* model = nullptr;

    bool Make(const std::string& name)
    {
        folder.emplace(name);
        VenueServicesTest::InstallWiredServices();
        const QJsonObject root = VenueServicesTest::LibraryRootFromResources();
        if (!CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(root))
            return false;
        tables = std::make_unique<VenueServicesTest::AmpTables>(root);
        auto created = std::make_unique<VenueServicesTest::VeyraDeviceModel>();
        model = created.get();
        ControlApiServer::GetInstance().SetModelInterface(std::move(created));
        VenueModelExecutor::GetInstance().LoadVenueDefinition(QString::fromStdString(folder->path().string()),
                                                              ":/venue-model.json");
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(tables.get());
        return true;
    }
    void End()
    {
        VenueAbstractLayer::GetInstance().SetServices(AbstractLayerServices());
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(nullptr);
        VenueModelExecutor::GetInstance().Shutdown();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        model = nullptr;
        folder.reset();
    }
};

} // namespace BenchSupport
