#pragma once

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace Quenta {
class IStorage;
}

struct SignatureInfo {
    std::string algorithm;
    std::string publicKey;
};

struct FileDownloadConfig {
    bool retryEnable = false;
    int32_t maxRetry = 0;
    int32_t retryTimeout = 0; // milliseconds of the pause before a retry
};

struct LogConfig {
    int32_t maxLogFiles = 0;
    int32_t maxLogFileSize = 0; // bytes
    std::string logLevel;
    bool enableSyslog = false;
};

struct EventLogConfig {
    uint64_t logFlushTimeout = 0;
    uint64_t maxLogs = 0;
    bool configured = false;
};

struct PollConfig {
    std::vector<int32_t> values;
};

struct NetworkInterfaceInfo {
    std::list<std::string> names;
};

struct AzureEventHubInfo {
    std::string eventHubName;
    std::string eventHubNamespace;
    std::string sasToken;
    std::string publisherName;
};

struct AzureServiceBusInfo {
    std::string sasPrimaryKey;
    std::string sasRuleName;
    std::string serviceBusNamespace;
    std::string serviceBusQueueName;
};

struct RMQReceiverInfo {
    std::string hostName;
    std::string userName;
    std::string password;
    std::string virtualHostName;
    std::string queueName;
};

struct RMQSenderInfo {
    std::string hostName;
    std::string userName;
    std::string password;
    std::string virtualHostName;
    std::string exchangeName;
    std::string exchangeType;
    std::string eventRoutingKey;
};

// The gateway's settings, read from and written to the protocol library's storage tree on every
// call (nothing is cached). One per process; the storage belongs to the bridge that hands it over.
// Takes no lock: the storage answers for concurrent calls.
class ConfigManager {
public:
    static ConfigManager* GetInstance();

    void Init(Quenta::IStorage* storage);
    void DeInit();
    Quenta::IStorage* getStorage() const { return _storage; }

    bool GetValueFromStorage(const char* path, std::string& value);
    bool SetValueToStorage(const char* path, Json::Value value, bool flag);

    const std::string GetAppName() const { return "duridiv"; }
    std::filesystem::path GetProgramDataLocation();
    bool GetSignatureInfo(SignatureInfo& info);
    bool SetSignatureInfo(SignatureInfo& info);
    bool GetFileDownloadConfig(FileDownloadConfig& config);
    uint64_t GetBlockSize();
    // Limits of a package download: the body ("/gateway/filedownload/maxpackagesize", bytes) and
    // the response header ("/gateway/filedownload/maxheadersize"); absent, zero or not a number
    // gives the default.
    static constexpr uint64_t kDefaultMaxPackageSize = 512ull * 1024 * 1024;
    static constexpr uint32_t kDefaultMaxHeaderSize = 8192;
    uint64_t GetMaxPackageSize();
    uint32_t GetMaxHeaderSize();
    // The seconds a download's response may bring fewer than a kilobyte before it fails
    // ("/gateway/filedownload/stalltimeout", at most an hour); the same defaults rule.
    static constexpr uint64_t kDefaultStallTimeout = 60;
    uint64_t GetStallTimeout();
    // Limits of unpacking a package: its entries ("/gateway/package/maxentries") and the bytes
    // written for them ("/gateway/package/maxunpackedsize"); the same defaults rule. Real
    // packages hold 90 to 180 MB.
    static constexpr uint64_t kDefaultMaxPackageEntries = 10000;
    static constexpr uint64_t kDefaultMaxUnpackedSize = 512ull * 1024 * 1024;
    uint64_t GetMaxPackageEntries();
    uint64_t GetMaxUnpackedSize();
    // The most devices one upgrade request may list ("/gateway/upgrade/maxdevices").
    static constexpr uint64_t kDefaultMaxUpgradeDevices = 256;
    uint64_t GetMaxUpgradeDevices();
    // What one package script may cost: statements, loop passes and calls
    // ("/gateway/script/instructionbudget") and bytes of its values ("/gateway/script/memorycap");
    // the same defaults rule.
    static constexpr uint64_t kDefaultScriptInstructionBudget = 20'000'000;
    static constexpr uint64_t kDefaultScriptMemoryCap = 64ull << 20;
    uint64_t GetScriptInstructionBudget();
    uint64_t GetScriptMemoryCap();
    std::string GetGatewayGuid();
    std::string GetGatewayVersion();
    // Never throws: a number that does not convert is a level-3 record and false.
    bool GetLogConfig(LogConfig& config);
    bool GetEventLogConfig(EventLogConfig& config);

    std::filesystem::path GetTempLocation();
    std::string GetDeviceDescriptorPath() const { return "/configuration/device/descriptorlocation"; }
    std::string GetDeviceExclusionsPath() const { return "/configuration/device/exclusions"; }
    void GetDeviceTimeout(uint64_t& timeout);
    uint64_t GetDescriptorUploadCount();
    uint64_t GetDescriptorUploadInterval();
    uint64_t GetNotificationUploadCount();
    uint64_t GetNotificationUploadInterval();
    bool GetPollConfig(PollConfig& config);
    bool GetNetworkInterfaceInfo(NetworkInterfaceInfo& info);
    bool GetRegistrationHost(std::string& host);
    bool GetWebServerPort(std::string& port);
    uint16_t GetWebSocketServerPort();
    bool IsAzureWebsocketEnabled();
    bool IsDumpTraffic();
    bool IsCloudTrafficDump();
    bool SetCloudTrafficDump(bool enable);
    bool GetProviderName(std::string& name);
    bool SetProviderName(const std::string& name);
    bool GetRMQReceiverInfo(RMQReceiverInfo& info);
    bool SetRMQReceiverInfo(const RMQReceiverInfo& info);
    bool GetRMQSenderInfo(RMQSenderInfo& info);
    bool SetRMQSenderInfo(const RMQSenderInfo& info);
    bool GetAzureServiceBusInfo(AzureServiceBusInfo& info);
    bool SetAzureServiceBusInfo(const AzureServiceBusInfo& info);
    bool GetAzureEventHubInfo(AzureEventHubInfo& info);
    bool SetAzureEventHubInfo(const AzureEventHubInfo& info);

protected:
    ConfigManager() = default;
    ~ConfigManager() = default;

private:
    bool _readBoolean(const char* path);
    uint64_t ReadCount(const char* path, uint64_t fallback);
    // A positive number of at most `largest`; anything else gives the fallback.
    uint64_t ReadLimit(const char* path, uint64_t fallback, uint64_t largest);

    Quenta::IStorage* _storage = nullptr;
};
