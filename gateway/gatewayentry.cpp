/*
 * Admits firmware upgrade requests and keeps each admitted one alive in a map until it reports
 * completion. The exported functions work through one process-wide registry, which refuses a
 * request before creating anything if no I/O context is set, the list is too long, or a running
 * machine still claims a listed device. QNXGW_Init has to come first, since it sets the context
 * whose presence the registry tests.
 */
#include "gatewayentry.h"

#include "abslog.h"
#include "configmanager.h"
#include "gatewayiocontext.h"
#include "upgradestatemachine.h"

UpgradeRegistry& UpgradeRegistry::GetInstance()
{
    static UpgradeRegistry registry;
    return registry;
}

std::size_t UpgradeRegistry::Running()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _machines.size();
}

bool UpgradeRegistry::QNXGW_FWUprade_Impl(std::vector<std::string> deviceIds, const std::string& packageUrl,
                                          std::function<void(std::string)> progress)
{
    if (!GatewayIoContext()) {
        ABSLoggable::GetInstance(WARNING) << "FWUPGRADE: request refused: the gateway is not started"
                                          << "endabsl";
        return false;
    }
    // The list's length is checked before anything walks it.
    const uint64_t maxDevices = ConfigManager::GetInstance()->GetMaxUpgradeDevices();
    // A list exactly as long as the limit still passes.
    if (deviceIds.size() > maxDevices) {
        ABSLoggable::GetInstance(WARNING)
            << "FWUPGRADE: request refused: " << static_cast<unsigned long long>(deviceIds.size())
            << " devices, at most " << static_cast<unsigned long long>(maxDevices) << "endabsl";
        return false;
    }
    // The copied shared pointers keep the machines alive through the loops below, even if one
    // completes and is erased from the map meanwhile.
    std::map<std::string, std::shared_ptr<UpgradeStateMachine>> running;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        running = _machines;
    }
    // Asked outside the registry's lock: a machine completes while holding its own lock.
    for (const std::string& id : deviceIds)
        for (const auto& entry : running)
            if (entry.second->IsUpgrading(id)) {
                ABSLoggable::GetInstance(WARNING) << "deviceId " << id << " already upgrading."
                                                  << "endabsl";
                return false;
            }
    auto machine = std::make_shared<UpgradeStateMachine>();
    const std::string requestId = machine->RequestId();
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Stored before Start, so that a completion that comes early finds its entry to erase.
        _machines.emplace(requestId, machine);
    }
    // Captures the id and not the shared pointer, so that a machine holding this function does not
    // keep itself alive.
    auto completion = [this, requestId] {
        std::lock_guard<std::mutex> guard(_mutex);
        _machines.erase(requestId);
    };
    machine->Start(std::move(deviceIds), packageUrl, std::move(progress), std::move(completion));
    return true;
}

bool QNXGW_Init(Quenta::IQuentaDriver*, Quenta::IStorage* storage, boost::asio::io_context& context)
{
    SetGatewayIoContext(&context);
    ConfigManager::GetInstance()->Init(storage);
    return true;
}

void QNXGW_DeInit()
{
    // A second call finds null and does nothing.
    if (boost::asio::io_context* context = GatewayIoContext()) {
        context->stop();
        SetGatewayIoContext(nullptr);
    }
}

bool QNXGW_FWUprade(std::vector<std::string> deviceIds, const std::string& packageUrl,
                    std::function<void(std::string)> progress)
{
    return UpgradeRegistry::GetInstance().QNXGW_FWUprade_Impl(std::move(deviceIds), packageUrl, std::move(progress));
}
