/*
 * Hands the control API's model the order to take its devices offline, using whatever the slot
 * holds at the moment of the call, so a model put in or replaced after construction is the one
 * that gets it. An empty slot is thrown as an error inside the try block and so ends in the same
 * warning as a failing model call.
 */
#include "veyrasyncservice.h"

#include "venue/VenueLogic/wiredinstance.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <exception>
#include <map>
#include <string>

VeyraSyncService& VeyraSyncService::GetInstance()
{
    return WiredInstance<VeyraSyncService>::Get("VeyraSyncService");
}

void VeyraSyncService::Install(VeyraSyncService& instance)
{
    WiredInstance<VeyraSyncService>::Install(&instance);
}

void VeyraSyncService::GoOfflineCleanupAll()
{
    try {
        IModelInterface* model = modelSlot.get();
        if (!model)
            throw std::runtime_error("no model interface");
        std::map<std::string, std::string> devices;
        // Fetched for the count in the debug line; GoOfflineAll takes no list.
        model->GetSimulatedDeviceMap(devices);
        TAVRIN_LOG(Debug, "VeyraSyncService::GoOfflineCleanupAll",
                   FormatLogMessage("VeyraSyncService: Cleaning up {} devices before shutdown", devices.size()));
        // Also with no devices: the model decides what connected means.
        model->GoOfflineAll();
    } catch (const std::exception& error) {
        TAVRIN_LOG(Warning, "VeyraSyncService::GoOfflineCleanupAll",
                   std::string("VeyraSyncService: Failed to cleanup devices during shutdown: ") + error.what());
    }
}
