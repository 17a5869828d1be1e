/*
 * Gives the gateway typed access to settings that a storage object holds under slash-separated
 * paths. Reads pass through GetValueFromStorage, which yields text that the getters then parse,
 * and writes pass through SetValueToStorage. A missing or malformed value ends, depending on the
 * getter, as false, as 0, as empty text or as a default. Init must supply the storage first; until
 * then reads and writes fail. Failures are logged, which takes the log's record lock, so these
 * methods must not be called from within an unfinished log record.
 */
#include "configmanager.h"

#include "abslog.h"

#include "qlink/storage/istorage.h"
#include "qlink/util/leading_number.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace {

// The command stream holds the receiver, service bus and provider name settings; the event stream
// holds the sender and event hub settings.
constexpr const char* kCommandStream = "/gateway/connectioninfo/gatewaycommandstream";
constexpr const char* kEventStream = "/gateway/connectioninfo/gatewayeventstream";

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The length test must come first: the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Settings whose values are secrets: a failed write names the key but never shows the value.
bool IsSecretKey(const std::string& path)
{
    // Matching by ending covers these leaves under both stream prefixes. A new secret setting has
    // to be added here, or a failed write will log its value.
    return EndsWith(path, "/password") || EndsWith(path, "/sasprimarykey") || EndsWith(path, "/sastoken") ||
           path == "/gateway/crypto/publickey";
}

// The C library's atoi, without its undefined behaviour for numbers outside int: those saturate.
int AtoiText(const std::string& text)
{
    return Quenta::ReadLeadingNumber<int>(text, INT_MIN, INT_MAX).value;
}

std::string Path(const std::string& prefix, const char* leaf)
{
    // For example, the command stream prefix with the leaf hostname gives
    // /gateway/connectioninfo/gatewaycommandstream/connectiondetails/hostname.
    return prefix + "/connectiondetails/" + leaf;
}

} // namespace

ConfigManager* ConfigManager::GetInstance()
{
    // Never destroyed: gateway threads may still read settings while the process ends.
    static ConfigManager* instance = new ConfigManager();
    return instance;
}

void ConfigManager::Init(Quenta::IStorage* storage)
{
    // Only the address is kept, so the caller must keep the storage alive until DeInit or the next
    // Init.
    _storage = storage;
}

void ConfigManager::DeInit()
{
    _storage = nullptr;
}

// Without a storage, value is left as it was; otherwise it is overwritten even when the lookup
// fails. Callers that ignore the result therefore start from an empty string. A path that holds an
// object or array returns true with empty text, because the result follows the lookup status and
// not the conversion.
bool ConfigManager::GetValueFromStorage(const char* path, std::string& value)
{
    if (!_storage) {
        ABSLoggable::GetInstance(CRITICAL) << "Storage instance is not initialized"
                                           << "endabsl";
        return false;
    }
    Json::Value json;
    const auto status = _storage->GetValueForPath(path, "variant", json);
    try {
        // asString also turns scalars into text: a stored boolean becomes "true" or "false", the
        // form _readBoolean compares with.
        value = json.asString();
    } catch (const std::exception&) {
        // An object or an array has no text form: it reads as no value.
        value.clear();
    }
    if (status == Quenta::IStorage::PathOk)
        return true;
    ABSLoggable::GetInstance(DEBUG) << "Get Value failed for path : " << path << "endabsl";
    return false;
}

bool ConfigManager::SetValueToStorage(const char* path, Json::Value value, bool flag)
{
    if (!_storage) {
        ABSLoggable::GetInstance(CRITICAL) << "Storage instance is not initialized"
                                           << "endabsl";
        return false;
    }
    const bool secret = IsSecretKey(path);
    // The copy for the log is taken before the value is moved into the storage call, after which
    // it could no longer be relied on.
    const Json::Value shown = secret ? Json::Value("********") : value;
    if (_storage->SetValueForPath(path, "variant", std::move(value), flag) == Quenta::IStorage::PathOk)
        return true;
    ABSLoggable::GetInstance(DEBUG) << "Set Value failed for path : " << path << " Value: " << shown << "endabsl";
    return false;
}

bool ConfigManager::_readBoolean(const char* path)
{
    std::string text;
    if (!GetValueFromStorage(path, text)) {
        ABSLoggable::GetInstance(CRITICAL) << "config '" << path << "'not found"
                                           << "endabsl";
        return false;
    }
    // Only the exact text "true" counts; "True" and "1" read as false, just as a missing key does,
    // though that one is logged.
    return text == "true";
}

std::filesystem::path ConfigManager::GetProgramDataLocation()
{
    std::string text;
    // The result is ignored on purpose of the return type: a missing key gives an empty path,
    // which the log writer's Init takes as the current folder.
    GetValueFromStorage("/gateway/datapath", text);
    return std::filesystem::path(text);
}

bool ConfigManager::GetSignatureInfo(SignatureInfo& info)
{
    if (!GetValueFromStorage("/gateway/crypto/publickey", info.publicKey)) {
        ABSLoggable::GetInstance(WARNING) << "Data Validation Info is not found"
                                          << "endabsl";
        return false;
    }
    if (!GetValueFromStorage("/gateway/crypto/algorithm", info.algorithm)) {
        ABSLoggable::GetInstance(WARNING) << "Data digest algorithm Info is not found"
                                          << "endabsl";
        // The key is cleared so that a caller never keeps a key without the algorithm that belongs
        // to it.
        info.publicKey.clear();
        return false;
    }
    return true;
}

bool ConfigManager::SetSignatureInfo(SignatureInfo& info)
{
    if (!SetValueToStorage("/gateway/crypto/publickey", Json::Value(info.publicKey), false)) {
        ABSLoggable::GetInstance(WARNING) << "Data Validation Info is not found"
                                          << "endabsl";
        return false;
    }
    if (!SetValueToStorage("/gateway/crypto/algorithm", Json::Value(info.algorithm), false)) {
        ABSLoggable::GetInstance(WARNING) << "Data digest algorithm Info is not found"
                                          << "endabsl";
        // Only the caller's copy is cleared, which is why info is not const; the key written above
        // stays in the storage.
        info.publicKey.clear();
        return false;
    }
    return true;
}

bool ConfigManager::GetFileDownloadConfig(FileDownloadConfig& config)
{
    // A missing retry switch does not fail the call; it reads as false. The two numbers below are
    // required.
    config.retryEnable = _readBoolean("/gateway/filedownload/retryenable");
    try {
        std::string text;
        if (!GetValueFromStorage("/gateway/filedownload/retrytimeout", text)) {
            ABSLoggable::GetInstance(CRITICAL) << "File download retry timeout config not found"
                                               << "endabsl";
            return false;
        }
        // stoi accepts trailing text, so "30s" gives 30, and throws for text without a number or
        // outside int, which the handler turns into false. Fields are stored as they are read, so
        // a later failure leaves the earlier ones changed.
        config.retryTimeout = std::stoi(text);
        if (!GetValueFromStorage("/gateway/filedownload/maxretry", text)) {
            ABSLoggable::GetInstance(CRITICAL) << "File download max retry config not found"
                                               << "endabsl";
            return false;
        }
        config.maxRetry = std::stoi(text);
        return true;
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(CRITICAL)
            << "GW: Exception in parsing Download file config: " << e.what() << "endabsl";
        return false;
    }
}

uint64_t ConfigManager::GetBlockSize()
{
    static constexpr const char* kKey = "/gateway/filedownload/blocksize";
    std::string text;
    if (!GetValueFromStorage(kKey, text)) {
        ABSLoggable::GetInstance(ERROR) << "config '" << kKey << "'not found"
                                        << "endabsl";
        // A missing key and a stored 0 give the same result; only the missing key writes the error
        // record.
        return 0;
    }
    return static_cast<uint64_t>(static_cast<int64_t>(AtoiText(text)));
}

namespace {
// A positive decimal number of at most 18 digits, or nothing.
uint64_t PositiveNumber(const std::string& text)
{
    // Eighteen digits fit in 64 bits, so stoull cannot overflow or throw here. Signs, spaces and
    // units are refused: "-5", " 5" and "5k" give 0, while "007" gives 7. The lambda takes
    // unsigned char because isdigit is undefined for negative values.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::stoull(text);
}
} // namespace

uint64_t ConfigManager::ReadLimit(const char* path, uint64_t fallback, uint64_t largest)
{
    std::string text;
    GetValueFromStorage(path, text);
    const uint64_t value = PositiveNumber(text);
    // A value over the bound is replaced by the fallback, not cut down to the bound. Zero stands
    // for missing, malformed and literal zero alike, so a limit cannot be switched off by storing
    // 0.
    return value && value <= largest ? value : fallback;
}

uint64_t ConfigManager::GetMaxPackageSize()
{
    // UINT64_MAX sets no bound of its own; the 18-digit rule of PositiveNumber is then the
    // effective one.
    return ReadLimit("/gateway/filedownload/maxpackagesize", kDefaultMaxPackageSize, UINT64_MAX);
}

uint32_t ConfigManager::GetMaxHeaderSize()
{
    // The bound makes the narrowing cast lossless: 4294967296 would become 0 in 32 bits, but
    // yields the default instead.
    return static_cast<uint32_t>(ReadLimit("/gateway/filedownload/maxheadersize", kDefaultMaxHeaderSize, UINT32_MAX));
}

uint64_t ConfigManager::GetStallTimeout()
{
    // A stored 3600 is accepted, while 7200 gives the default and not 3600.
    return ReadLimit("/gateway/filedownload/stalltimeout", kDefaultStallTimeout, 3600);
}

uint64_t ConfigManager::GetMaxPackageEntries()
{
    return ReadLimit("/gateway/package/maxentries", kDefaultMaxPackageEntries, UINT64_MAX);
}

uint64_t ConfigManager::GetMaxUnpackedSize()
{
    return ReadLimit("/gateway/package/maxunpackedsize", kDefaultMaxUnpackedSize, UINT64_MAX);
}

uint64_t ConfigManager::GetMaxUpgradeDevices()
{
    return ReadLimit("/gateway/upgrade/maxdevices", kDefaultMaxUpgradeDevices, UINT64_MAX);
}

uint64_t ConfigManager::GetScriptInstructionBudget()
{
    return ReadLimit("/gateway/script/instructionbudget", kDefaultScriptInstructionBudget, UINT64_MAX);
}

uint64_t ConfigManager::GetScriptMemoryCap()
{
    // SIZE_MAX keeps the result within size_t on platforms where that is narrower than 64 bits.
    return ReadLimit("/gateway/script/memorycap", kDefaultScriptMemoryCap, SIZE_MAX);
}

std::string ConfigManager::GetGatewayGuid()
{
    std::string text;
    // The result is not reported: a missing key gives the caller an empty string.
    GetValueFromStorage("/configuration/device/guid", text);
    return text;
}

std::string ConfigManager::GetGatewayVersion()
{
    std::string text;
    GetValueFromStorage("/configuration/device/version", text);
    return text;
}

// Called by the log writer's Init before its first file is open, so the failure records below can
// then reach only the console. The level is stored before the file limits are checked, so config
// may be partly changed when this returns false; the writer passes a copy for that reason or not,
// but discards it on failure.
bool ConfigManager::GetLogConfig(LogConfig& config)
{
    std::string text;
    if (!GetValueFromStorage("/gateway/log/enablesyslog", text)) {
        ABSLoggable::GetInstance(CRITICAL) << "Syslog config not found"
                                           << "endabsl";
        return false;
    }
    const bool syslog = text == "true";
    if (!GetValueFromStorage("/gateway/log/loglevel", text)) {
        ABSLoggable::GetInstance(CRITICAL) << "Log loglevel config not found"
                                           << "endabsl";
        return false;
    }
    config.logLevel = text;
    // With syslog on, the file limits are neither read nor required, and their fields keep the
    // values the caller passed in.
    if (syslog) {
        config.enableSyslog = true;
        return true;
    }
    config.enableSyslog = false;
    try {
        if (!GetValueFromStorage("/gateway/log/maxlogfiles", text)) {
            ABSLoggable::GetInstance(CRITICAL) << "Log Max log files config not found"
                                               << "endabsl";
            return false;
        }
        // The number is parsed at once because text is reused for the next setting. Both limits
        // are stored only after both have parsed, so they change together or not at all.
        const int32_t files = std::stoi(text);
        if (!GetValueFromStorage("/gateway/log/maxlogfilesize", text)) {
            ABSLoggable::GetInstance(CRITICAL) << "Log Max file size config not found"
                                               << "endabsl";
            return false;
        }
        const int32_t size = std::stoi(text);
        config.maxLogFileSize = size;
        config.maxLogFiles = files;
        return true;
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(CRITICAL) << "GW: Exception in parsing log config: " << e.what() << "endabsl";
        return false;
    }
}

bool ConfigManager::GetEventLogConfig(EventLogConfig& config)
{
    try {
        std::string text;
        if (!GetValueFromStorage("/gateway/eventlog/logflushtimeout", text)) {
            ABSLoggable::GetInstance(CRITICAL) << "eventlog/logflushtimeout config not found"
                                               << "endabsl";
            return false;
        }
        const int32_t flush = std::stoi(text);
        if (!GetValueFromStorage("/gateway/eventlog/maxlogs", text)) {
            ABSLoggable::GetInstance(CRITICAL) << "eventlog/maxlogs config not found"
                                               << "endabsl";
            return false;
        }
        const int32_t logs = std::stoi(text);
        // Nothing in config changes until both numbers have parsed, so configured is set only
        // beside a complete pair.
        config.logFlushTimeout = static_cast<uint64_t>(static_cast<int64_t>(flush));
        config.maxLogs = static_cast<uint64_t>(static_cast<int64_t>(logs));
        config.configured = true;
        return true;
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(CRITICAL) << "GW: Exception in parsing event log config: " << e.what() << "endabsl";
        return false;
    }
}

std::filesystem::path ConfigManager::GetTempLocation()
{
    // This overload of temp_directory_path throws when the system has no usable temporary folder,
    // and the exception passes to the caller.
    std::string text = std::filesystem::temp_directory_path().string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return std::filesystem::path(text);
}

void ConfigManager::GetDeviceTimeout(uint64_t& timeout)
{
    std::string text;
    GetValueFromStorage("/gateway/quenta/devicetimeout", text);
    // There is no error result: a missing key is parsed as empty text, so timeout is overwritten
    // in either case.
    timeout = static_cast<uint64_t>(static_cast<int64_t>(AtoiText(text)));
}

uint64_t ConfigManager::ReadCount(const char* path, uint64_t fallback)
{
    std::string text;
    GetValueFromStorage(path, text);
    const int value = AtoiText(text);
    // Only a parsed 0 selects the fallback, so a count of 0 cannot be configured. For the
    // descriptor count a stored "8" gives 8 and "0" gives 5.
    return value == 0 ? fallback : static_cast<uint64_t>(static_cast<int64_t>(value));
}

uint64_t ConfigManager::GetDescriptorUploadCount()
{
    return ReadCount("/gateway/upload/descriptor/count", 5);
}

uint64_t ConfigManager::GetDescriptorUploadInterval()
{
    return ReadCount("/gateway/upload/descriptor/interval", 1);
}

uint64_t ConfigManager::GetNotificationUploadCount()
{
    return ReadCount("/gateway/upload/notification/count", 5);
}

uint64_t ConfigManager::GetNotificationUploadInterval()
{
    return ReadCount("/gateway/upload/notification/interval", 1);
}

bool ConfigManager::GetPollConfig(PollConfig& config)
{
    std::string text;
    if (!GetValueFromStorage("/gateway/quenta/poll", text)) {
        ABSLoggable::GetInstance(CRITICAL) << "poll config not found"
                                           << "endabsl";
        return false;
    }
    std::istringstream in(text);
    try {
        // "10,20,30" appends three numbers to whatever the caller's list already holds. "10,x,30"
        // appends 10 and then fails, leaving it in the list. An empty text or a trailing comma
        // yields an empty piece, for which stoi throws, so both return false.
        while (in.good()) {
            std::string piece;
            std::getline(in, piece, ',');
            config.values.push_back(std::stoi(piece));
        }
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(CRITICAL) << "GW: Exception in parsing poll config: " << e.what() << "endabsl";
        return false;
    }
    return true;
}

bool ConfigManager::GetNetworkInterfaceInfo(NetworkInterfaceInfo& info)
{
    std::string text;
    if (!GetValueFromStorage("/gateway/networkinterface/names", text)) {
        ABSLoggable::GetInstance(CRITICAL) << "Network interface info not found"
                                           << "endabsl";
        return false;
    }
    try {
        std::istringstream in(text);
        while (in.good()) {
            std::string piece;
            std::getline(in, piece, ',');
            // Unlike the poll list, empty pieces are skipped: "eth0,,eth1," gives two names, and
            // an empty text succeeds without adding one. Spaces are kept as part of a name.
            if (!piece.empty())
                info.names.push_back(piece);
        }
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(CRITICAL)
            << "GW: Exception in parsing Network interface info: " << e.what() << "endabsl";
        return false;
    }
    ABSLoggable::GetInstance(INFO) << "Network interface info read successfully"
                                   << "endabsl";
    return true;
}

bool ConfigManager::GetRegistrationHost(std::string& host)
{
    return GetValueFromStorage("/gateway/registration/host", host);
}

bool ConfigManager::GetWebServerPort(std::string& port)
{
    // The port is passed on as stored text, without the number and range checks that
    // GetWebSocketServerPort makes.
    return GetValueFromStorage("/gateway/connectioninfo/webendpointport", port);
}

uint16_t ConfigManager::GetWebSocketServerPort()
{
    std::string text;
    if (!GetValueFromStorage("/gateway/connectioninfo/websocketserviceport", text)) {
        ABSLoggable::GetInstance(CRITICAL) << "WebSocket server port not found"
                                           << "endabsl";
        return 0;
    }
    unsigned long value = 0;
    try {
        value = std::stoul(text);
        // unsigned long may have 64 bits, so this test gives the same outcome as a 32-bit one:
        // 5000000000 is reported as invalid on either, while 70000 passes here and is reported
        // below as too big. On both paths the caller gets 0, which thus means no usable port.
        if (value > UINT32_MAX)
            throw std::out_of_range("stoul");
    } catch (const std::exception&) {
        ABSLoggable::GetInstance(CRITICAL) << "WebSocket server port value is invalid"
                                           << "endabsl";
        return 0;
    }
    if (value > 65535) {
        ABSLoggable::GetInstance(CRITICAL) << "WebSocket server port value is invalid too big"
                                           << "endabsl";
        return 0;
    }
    return static_cast<uint16_t>(value);
}

bool ConfigManager::IsAzureWebsocketEnabled()
{
    return _readBoolean("/gateway/connectioninfo/enableazurewebsocket");
}

bool ConfigManager::IsDumpTraffic()
{
    return _readBoolean("/gateway/debug/dumptraffic");
}

bool ConfigManager::IsCloudTrafficDump()
{
    return _readBoolean("/gateway/debug/cloudtrafficdump");
}

bool ConfigManager::SetCloudTrafficDump(bool enable)
{
    // Stored as a JSON boolean, which reads back as the text "true" or "false" that
    // IsCloudTrafficDump needs.
    return SetValueToStorage("/gateway/debug/cloudtrafficdump", Json::Value(enable), false);
}

bool ConfigManager::GetProviderName(std::string& name)
{
    // The provider name lies directly under the stream prefix, not under connectiondetails, so
    // Path is not used. The temporary string lives until the call returns, which keeps the c_str
    // pointer valid.
    return GetValueFromStorage((std::string(kCommandStream) + "/providername").c_str(), name);
}

bool ConfigManager::SetProviderName(const std::string& name)
{
    return SetValueToStorage((std::string(kCommandStream) + "/providername").c_str(), Json::Value(name), false);
}

namespace {

// Connection records visit every key even after one has failed; true only when all succeeded.
template <class Record>
using Field = std::pair<const char*, std::string Record::*>;

// The table pairs a key's last part with a pointer to the member it fills, and N is deduced from
// the array, so a new table row needs no change here.
template <class Record, std::size_t N>
bool ReadRecord(ConfigManager& config, const std::string& prefix, const Field<Record> (&fields)[N], Record& record)
{
    bool all = true;
    for (const auto& [leaf, member] : fields) {
        std::string text;
        // The call stands left of && so that it runs even when all is already false; swapped, the
        // first failure would skip the remaining keys. The text is new in each round, so a failed
        // read cannot carry over the previous field's value.
        all = config.GetValueFromStorage(Path(prefix, leaf).c_str(), text) && all;
        record.*member = text;
    }
    return all;
}

template <class Record, std::size_t N>
bool WriteRecord(ConfigManager& config, const std::string& prefix, const Field<Record> (&fields)[N],
                 const Record& record)
{
    // Keys written before or after a failed one stay written; false means that at least one is
    // missing from the stored record.
    bool all = true;
    for (const auto& [leaf, member] : fields)
        all = config.SetValueToStorage(Path(prefix, leaf).c_str(), Json::Value(record.*member), false) && all;
    return all;
}

// Reading and writing share this table, so a member without a row is neither loaded nor saved.
// Leaf names matter beyond lookup: the password row is masked in the log because IsSecretKey knows
// its ending.
const Field<RMQReceiverInfo> kReceiverFields[] = {
    {"hostname", &RMQReceiverInfo::hostName},   {"username", &RMQReceiverInfo::userName},
    {"password", &RMQReceiverInfo::password},   {"virtualhostname", &RMQReceiverInfo::virtualHostName},
    {"queuename", &RMQReceiverInfo::queueName},
};

const Field<RMQSenderInfo> kSenderFields[] = {
    {"hostname", &RMQSenderInfo::hostName},
    {"username", &RMQSenderInfo::userName},
    {"password", &RMQSenderInfo::password},
    {"virtualhostname", &RMQSenderInfo::virtualHostName},
    {"exchangename", &RMQSenderInfo::exchangeName},
    {"exchangetype", &RMQSenderInfo::exchangeType},
    {"eventroutingkey", &RMQSenderInfo::eventRoutingKey},
};

// The leaves differ from those of the receiver table, so both records can exist under the command
// stream without overwriting each other.
const Field<AzureServiceBusInfo> kServiceBusFields[] = {
    {"servicebusnamespace", &AzureServiceBusInfo::serviceBusNamespace},
    {"servicebusqueuename", &AzureServiceBusInfo::serviceBusQueueName},
    {"sasprimarykey", &AzureServiceBusInfo::sasPrimaryKey},
    {"sasrulename", &AzureServiceBusInfo::sasRuleName},
};

// These share the event stream with the sender's keys, again without a common leaf. The sastoken
// row is one that IsSecretKey masks.
const Field<AzureEventHubInfo> kEventHubFields[] = {
    {"eventhubname", &AzureEventHubInfo::eventHubName},
    {"eventhubnamespace", &AzureEventHubInfo::eventHubNamespace},
    {"publishername", &AzureEventHubInfo::publisherName},
    {"sastoken", &AzureEventHubInfo::sasToken},
};

} // namespace

bool ConfigManager::GetRMQReceiverInfo(RMQReceiverInfo& info)
{
    // Returns false if one key is missing, yet info still receives the values that were found.
    return ReadRecord(*this, kCommandStream, kReceiverFields, info);
}

bool ConfigManager::SetRMQReceiverInfo(const RMQReceiverInfo& info)
{
    return WriteRecord(*this, kCommandStream, kReceiverFields, info);
}

bool ConfigManager::GetRMQSenderInfo(RMQSenderInfo& info)
{
    return ReadRecord(*this, kEventStream, kSenderFields, info);
}

bool ConfigManager::SetRMQSenderInfo(const RMQSenderInfo& info)
{
    return WriteRecord(*this, kEventStream, kSenderFields, info);
}

bool ConfigManager::GetAzureServiceBusInfo(AzureServiceBusInfo& info)
{
    return ReadRecord(*this, kCommandStream, kServiceBusFields, info);
}

bool ConfigManager::SetAzureServiceBusInfo(const AzureServiceBusInfo& info)
{
    return WriteRecord(*this, kCommandStream, kServiceBusFields, info);
}

bool ConfigManager::GetAzureEventHubInfo(AzureEventHubInfo& info)
{
    return ReadRecord(*this, kEventStream, kEventHubFields, info);
}

bool ConfigManager::SetAzureEventHubInfo(const AzureEventHubInfo& info)
{
    return WriteRecord(*this, kEventStream, kEventHubFields, info);
}
