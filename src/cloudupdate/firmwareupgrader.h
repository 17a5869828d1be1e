#pragma once

#include <functional>
#include <string>
#include <vector>

// What the cloud update hands to the firmware upgrade: the seven settings of one application.
struct FirmwareUpgradeSettings {
    std::string algorithm;
    std::string publicKey;
    std::string dataPath;
    std::string blockSize;
    std::string retryEnable;
    std::string maxRetry;
    std::string retryTimeout;
};

// The firmware upgrade of the model client, as the cloud update uses it. Start-up installs one over
// the model facade. Progress reports arrive on the upgrade's own threads.
class FirmwareUpgrader {
public:
    using Progress = std::function<void(const std::string& report)>;
    virtual ~FirmwareUpgrader() = default;
    virtual bool Configure(const FirmwareUpgradeSettings& settings) = 0;
    virtual bool Upgrade(const std::vector<std::string>& guids, const std::string& url, Progress progress) = 0;
};
