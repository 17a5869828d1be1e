#include "bridge/fwupgradeconfiguration.h"

#include <cstddef>
#include <cstdlib>
#include <fstream>

namespace Veyra {

namespace {

// A PEM public key is well under this; anything larger is not one.
constexpr std::streamsize kMaxPublicKeyBytes = 16 * 1024;

} // namespace

const char* FwUpgradeConfiguration::PublicKeySetting()
{
    for (const char* setting : {"MALVENT_FW_PUBLIC_KEY_FILE", "MALVENT_FW_PUBLIC_KEY"})
        if (const char* value = std::getenv(setting); value && *value)
            return setting;
    return nullptr;
}

std::string FwUpgradeConfiguration::DefaultPublicKey()
{
    if (const char* path = std::getenv("MALVENT_FW_PUBLIC_KEY_FILE"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {};
        std::string text(static_cast<std::size_t>(kMaxPublicKeyBytes) + 1, '\0');
        in.read(text.data(), kMaxPublicKeyBytes + 1);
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

FwUpgradeConfiguration FwUpgradeConfiguration::Defaults()
{
    FwUpgradeConfiguration configuration;
    configuration.publicKey = DefaultPublicKey();
    return configuration;
}

void FwUpgradeConfiguration::Merge(const FwUpgradeConfiguration& given)
{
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
}

} // namespace Veyra
