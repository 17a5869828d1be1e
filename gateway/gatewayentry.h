#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {
class IQuentaDriver;
class IStorage;
} // namespace Quenta

class UpgradeStateMachine;

// What the program exports for the gateway's callers; the linker keeps them in its dynamic table.
#define GATEWAY_API __attribute__((visibility("default")))

// The running upgrades of the process, by request id: a device that one of them still claims is
// not given a second upgrade at the same time.
class UpgradeRegistry {
public:
    static UpgradeRegistry& GetInstance();

    bool QNXGW_FWUprade_Impl(std::vector<std::string> deviceIds, const std::string& packageUrl,
                             std::function<void(std::string)> progress);
    std::size_t Running();

private:
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<UpgradeStateMachine>> _machines;
};

// Keeps the context the upgrades' steps run on and gives the storage to the settings; true.
GATEWAY_API bool QNXGW_Init(Quenta::IQuentaDriver* driver, Quenta::IStorage* storage, boost::asio::io_context& context);
// Stops the kept context and forgets it; later requests are refused.
GATEWAY_API void QNXGW_DeInit();
// False when the gateway is not started, the list is longer than its setting allows, or a listed
// device is already being upgraded; else the upgrade started and reports through progress.
GATEWAY_API bool QNXGW_FWUprade(std::vector<std::string> deviceIds, const std::string& packageUrl,
                                std::function<void(std::string)> progress);
