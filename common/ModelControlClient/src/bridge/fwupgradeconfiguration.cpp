/*
 * Builds the upgrade settings in two layers: Defaults starts from the in-class values and
 * overrides the key and limits from the process environment, then Merge lays a caller's non-empty
 * fields over them. The environment is read afresh on each call and nothing is cached. A refused
 * number falls back to its default with a log line, while a key that can't be read just leaves the
 * field empty.
 */
#include "bridge/fwupgradeconfiguration.h"

#include "clientlog/clientlog.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace Veyra {

namespace {

// A PEM public key is well under this; anything larger is not one.
constexpr std::streamsize kMaxPublicKeyBytes = 16 * 1024;

} // namespace

const char* FwUpgradeConfiguration::PublicKeySetting()
{
    // Same order and same non-empty test as DefaultPublicKey, so the name returned is the entry
    // the key is read from. Keep the two in step.
    for (const char* setting : {"MALVENT_FW_PUBLIC_KEY_FILE", "MALVENT_FW_PUBLIC_KEY"})
        if (const char* value = std::getenv(setting); value && *value)
            return setting;
    return nullptr;
}

std::string FwUpgradeConfiguration::DefaultPublicKey()
{
    // Once this entry is set it decides the result: a missing or oversized file gives an empty key
    // and the inline text isn't tried.
    if (const char* path = std::getenv("MALVENT_FW_PUBLIC_KEY_FILE"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {};
        // One byte over the limit, so a file of 16385 bytes or more shows itself without being
        // read whole.
        std::string text(static_cast<std::size_t>(kMaxPublicKeyBytes) + 1, '\0');
        in.read(text.data(), kMaxPublicKeyBytes + 1);
        // A file shorter than the buffer leaves the stream in a failed state, so the byte count is
        // what tells how much arrived.
        const std::streamsize got = in.gcount();
        if (got > kMaxPublicKeyBytes)
            return {};
        text.resize(static_cast<std::size_t>(got));
        return text;
    }
    if (const char* text = std::getenv("MALVENT_FW_PUBLIC_KEY"); text && *text) {
        std::string key(text);
        return key.size() > static_cast<std::size_t>(kMaxPublicKeyBytes) ? std::string() : key;
    }
    return {};
}

unsigned FwUpgradeConfiguration::RangeSetting(const char* setting, unsigned fallback, unsigned largest)
{
    const char* value = std::getenv(setting);
    if (!value || !*value)
        return fallback;
    // Bounded before it is copied: an environment entry may be of any length.
    std::string text(value, ::strnlen(value, 16));
    // For blank-only text the search gives npos and everything is erased; the next line then gets
    // npos + 1, which is 0, and erases nothing more.
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    // Nine digits at most, so 999999999 still fits a 32-bit unsigned long.
    const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    // Zero stands for refused text, which works because the range starts at 1.
    const unsigned long number = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
    if (number >= 1 && number <= largest)
        return static_cast<unsigned>(number);
    VCLIENT_ERROR(std::string(setting) + " refused (not a whole number from 1 to " + std::to_string(largest) +
                  "): " + std::to_string(fallback) + " stays");
    return fallback;
}

FwUpgradeConfiguration FwUpgradeConfiguration::Defaults()
{
    FwUpgradeConfiguration configuration;
    configuration.publicKey = DefaultPublicKey();
    const unsigned long long packageBytes =
        static_cast<unsigned long long>(RangeSetting(kPackageSizeSetting, kDefaultPackageMiB, kMaxPackageMiB)) << 20;
    // Widened before the shift: 512 MiB gives 536870912, but the top value of 4096 gives
    // 4294967296, one past 32 bits.
    configuration.maxPackageSize = std::to_string(packageBytes);
    configuration.maxUnpackedSize = std::to_string(packageBytes);
    configuration.stallTimeout = std::to_string(RangeSetting(kStallSetting, kDefaultStallSeconds, kMaxStallSeconds));
    return configuration;
}

void FwUpgradeConfiguration::Merge(const FwUpgradeConfiguration& given)
{
    // Empty means "not given", so a merge can't clear a field. A new field needs its own line
    // below or it is dropped silently.
    const auto take = [](std::string& stored, const std::string& value) {
        if (!value.empty())
            stored = value;
    };
    take(cryptoAlgorithm, given.cryptoAlgorithm);
    take(publicKey, given.publicKey);
    take(dataPath, given.dataPath);
    take(blockSize, given.blockSize);
    take(retryEnable, given.retryEnable);
    take(maxRetry, given.maxRetry);
    take(retryTimeout, given.retryTimeout);
    take(maxPackageSize, given.maxPackageSize);
    take(maxUnpackedSize, given.maxUnpackedSize);
    take(maxPackageEntries, given.maxPackageEntries);
    take(maxHeaderSize, given.maxHeaderSize);
    take(maxUpgradeDevices, given.maxUpgradeDevices);
    take(scriptInstructionBudget, given.scriptInstructionBudget);
    take(scriptMemoryCap, given.scriptMemoryCap);
    take(stallTimeout, given.stallTimeout);
}

} // namespace Veyra
