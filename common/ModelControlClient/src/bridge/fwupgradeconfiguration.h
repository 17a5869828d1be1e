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
    // What one upgrade may cost the gateway (its limit keys): the package's bytes on the wire and
    // unpacked, its entries, a response header, the devices of one request, a script's statements
    // and memory, and the seconds a download may stall. Texts of whole numbers, as written.
    std::string maxPackageSize;
    std::string maxUnpackedSize;
    std::string maxPackageEntries = "1000";
    std::string maxHeaderSize = "8192";
    std::string maxUpgradeDevices = "256";
    std::string scriptInstructionBudget = "20000000";
    std::string scriptMemoryCap = "67108864";
    std::string stallTimeout;

    // The largest package, in MiB, on the wire and unpacked (real packages hold 90 to 180 MB).
    static constexpr const char* kPackageSizeSetting = "MALVENT_FW_MAX_PACKAGE_MB";
    static constexpr unsigned kDefaultPackageMiB = 512;
    static constexpr unsigned kMaxPackageMiB = 4096;
    // The seconds a download (the cloud update's and the gateway's) may bring fewer than a
    // kilobyte before it fails.
    static constexpr const char* kStallSetting = "MALVENT_DOWNLOAD_STALL_SECONDS";
    static constexpr unsigned kDefaultStallSeconds = 60;
    static constexpr unsigned kMaxStallSeconds = 3600;

    // A whole number from 1 to `largest` in the setting (digits, blanks around them allowed), else
    // `fallback` (a refusal is logged).
    static unsigned RangeSetting(const char* setting, unsigned fallback, unsigned largest);

    // The PEM text in the file that MALVENT_FW_PUBLIC_KEY_FILE names, else the text of
    // MALVENT_FW_PUBLIC_KEY; empty when neither is set or the file is unreadable or too large.
    static std::string DefaultPublicKey();
    // The setting DefaultPublicKey takes the key from; null when neither is set.
    static const char* PublicKeySetting();
    // The bridge's values with the key and the limits of the program's settings.
    static FwUpgradeConfiguration Defaults();
    // Takes every non-empty field of `given`; an empty one leaves what is kept.
    void Merge(const FwUpgradeConfiguration& given);
};

} // namespace Veyra
