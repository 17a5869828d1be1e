/*
 * Copies configuration records into the path-addressed gateway storage, one SetValueForPath call
 * per setting. The node's identity and its connection limit go in through one entry point, the
 * upgrade settings through another, which also writes the log level so that its caller needs no
 * separate call for that. Nothing is read back or reported, and no entry point depends on another
 * having run first.
 */
#include "bridge/nodestorage.h"

#include "gateway/gwmemorymodel.h"

#include <string>

namespace Veyra {

namespace {

// The value goes over as a C string, so it ends at the first NUL character; an empty one is still
// written, not skipped.
void setVariant(GWMemoryModel& storage, const char* path, const std::string& value)
{
    storage.SetValueForPath(path, "variant", value.c_str(), false);
}

} // namespace

void NodeStorage::WriteNode(GWMemoryModel& storage, const InterfaceConfiguration& configuration)
{
    setVariant(storage, "/configuration/device/guid", configuration.guid);
    setVariant(storage, "/configuration/device/container", configuration.container);
    setVariant(storage, "/configuration/device/label", configuration.label);
    setVariant(storage, "/configuration/device/model", configuration.model);
    setVariant(storage, "/configuration/device/name", configuration.name);
    setVariant(storage, "/configuration/device/classname", configuration.className);
    setVariant(storage, "/configuration/device/version", configuration.version);
    setVariant(storage, "/configuration/device/manufacturer", configuration.manufacturer);
    setVariant(storage, "/configuration/device/family", configuration.family);
    // The one entry typed "integer" rather than "variant". Its value is a constant handed over as
    // text, not taken from the configuration.
    storage.SetValueForPath("/configuration/network/rules/connect/maxtodevice", "integer", "1", false);
}

void NodeStorage::WriteLogLevel(GWMemoryModel& storage)
{
    setVariant(storage, "/gateway/log/loglevel", "default");
}

// Sizes, counts and timeouts are already text in the configuration and are stored as such; turning
// them into numbers is left to whoever reads the paths.
void NodeStorage::WriteFirmware(GWMemoryModel& storage, const FwUpgradeConfiguration& configuration)
{
    // The same path and constant as a separate WriteLogLevel call, so doing both changes nothing.
    WriteLogLevel(storage);
    setVariant(storage, "/gateway/crypto/algorithm", configuration.cryptoAlgorithm);
    setVariant(storage, "/gateway/crypto/publickey", configuration.publicKey);
    setVariant(storage, "/gateway/datapath", configuration.dataPath);
    setVariant(storage, "/gateway/filedownload/blocksize", configuration.blockSize);
    setVariant(storage, "/gateway/filedownload/retryenable", configuration.retryEnable);
    setVariant(storage, "/gateway/filedownload/maxretry", configuration.maxRetry);
    setVariant(storage, "/gateway/filedownload/retrytimeout", configuration.retryTimeout);
    // The limits of what one upgrade may cost, as the program's settings say.
    setVariant(storage, "/gateway/filedownload/maxpackagesize", configuration.maxPackageSize);
    setVariant(storage, "/gateway/filedownload/maxheadersize", configuration.maxHeaderSize);
    setVariant(storage, "/gateway/filedownload/stalltimeout", configuration.stallTimeout);
    setVariant(storage, "/gateway/package/maxunpackedsize", configuration.maxUnpackedSize);
    setVariant(storage, "/gateway/package/maxentries", configuration.maxPackageEntries);
    setVariant(storage, "/gateway/upgrade/maxdevices", configuration.maxUpgradeDevices);
    setVariant(storage, "/gateway/script/instructionbudget", configuration.scriptInstructionBudget);
    setVariant(storage, "/gateway/script/memorycap", configuration.scriptMemoryCap);
}

} // namespace Veyra
