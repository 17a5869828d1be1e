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

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BenchSupport {

// The device model with its subscriptions taken by the model client's own engine, as the facade
// takes them for simulated loudspeakers: a binding subscribed is followed, and unsubscribed again.
class SubscribingDeviceModel : public VenueServicesTest::VeyraDeviceModel {
public:
    bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                            const std::string& path, const std::string& formatName) override
    {
        BulkSubscriptionRequests requests;
        requests[guid].push_back({handle, std::move(callback), path, formatName, false});
        return SubscribeParameters(requests) && requests[guid].front().subscribed;
    }
    bool SubscribeParameters(BulkSubscriptionRequests& requests) override
    {
        return implementation().SubscribeParameters(requests);
    }
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override
    {
        return implementation().UnsubscribeParameter(guid, handle);
    }
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handles,
                               std::vector<std::string>& failedHandles) override
    {
        return implementation().UnsubscribeParameters(handles, &failedHandles);
    }
};

struct VenueModelRig {
    std::optional<ScratchWorkingFolder> folder;
    std::unique_ptr<VenueServicesTest::AmpTables> tables;
    VenueServicesTest::VeyraDeviceModel* model = nullptr;

    // `subscribing`: the device model takes subscriptions (SubscribingDeviceModel) instead of
    // refusing them as the venue tests' model does.
    bool Make(const std::string& name, bool subscribing = false)
    {
        folder.emplace(name);
        VenueServicesTest::InstallWiredServices();
        const QJsonObject root = VenueServicesTest::LibraryRootFromResources();
        if (!CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(root))
            return false;
        tables = std::make_unique<VenueServicesTest::AmpTables>(root);
        std::unique_ptr<VenueServicesTest::VeyraDeviceModel> created =
            subscribing ? std::make_unique<SubscribingDeviceModel>()
                        : std::make_unique<VenueServicesTest::VeyraDeviceModel>();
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
