#pragma once

#include <string>

namespace Veyra {

// The firmware-upgrade settings written to the gateway storage. A value: the bridge keeps one
// under its lock and hands out copies.
struct FwUpgradeConfiguration {
    std::string cryptoAlgorithm = "RS256";
    std::string publicKey; // PEM; its default is a setting (see DefaultPublicKey)
    std::string dataPath = "./storage";
    std::string blockSize = "102400";
    std::string retryEnable = "1";
    std::string maxRetry = "3";
    std::string retryTimeout = "10000"; // milliseconds

    // The PEM text in the file that MALVENT_FW_PUBLIC_KEY_FILE names, else the text of
    // MALVENT_FW_PUBLIC_KEY; empty when neither is set or the file is unreadable or too large.
    static std::string DefaultPublicKey();
    // The setting DefaultPublicKey takes the key from; null when neither is set.
    static const char* PublicKeySetting();
    static FwUpgradeConfiguration Defaults();
    // Takes every non-empty field of `given`; an empty one leaves what is kept.
    void Merge(const FwUpgradeConfiguration& given);
};

} // namespace Veyra
