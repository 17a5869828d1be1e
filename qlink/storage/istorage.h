/*
 * Declares the abstract interface through which a configuration tree is read, written and watched
 * by path. Value calls answer with a status and hand the value out through a reference, while
 * preset and event calls answer with a bool. StorageStatusText turns a status into text.
 */
#pragma once

#include "qlink_export.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Quenta {

class ISubscriptionService;
class ObjectParamContainer;

// The library's configuration storage: a typed tree addressed by "/"-separated paths.
// Shared between the host and the library; implementations answer for their own thread safety.
class QLINK_API IStorage : public std::enable_shared_from_this<IStorage> {
public:
    // The numbers double as positions in the text table behind StorageStatusText, so a new status
    // goes at the end or the table must be changed with it.
    enum STATUS : int32_t {
        PathOk = 0,
        PathReadonly = 1,
        PathWriteonly = 2,
        InvalidPath = 3,
        InvalidFormat = 4,
        InvalidFormatSyntax = 5,
        ValueOutOfRange = 6,
        PathLocked = 7,
        PathDisabled = 8,
        PathConstant = 9,
        PathReadWrite = 10,
        InvalidAccess = 11,
        PathNoSubscribe = 12,
        AttributeDisabled = 13,
        NoModel = 14,
    };

    IStorage() = default;
    // Copies share nothing: the self-reference belongs to each object.
    IStorage(const IStorage&) : std::enable_shared_from_this<IStorage>() {}
    // Assignment copies nothing, so the target keeps its own self-reference.
    IStorage& operator=(const IStorage&) { return *this; }
    virtual ~IStorage();

    virtual std::ostream& Stream(std::ostream& out) = 0;
    virtual void SetStorageEventHandler(ISubscriptionService* service) = 0;
    virtual STATUS GetValueForPath(const char* path, const char* format, Json::Value& value) = 0;
    virtual STATUS GetValueForPath(const char* path, const char* format, std::string& value) = 0;
    virtual bool GetAttributesForPath(const char* path, Json::Value& attributes) = 0;
    virtual STATUS SetValueForPath(const char* path, const char* format, const char* value, bool enforceAccess) = 0;
    virtual STATUS SetValueForPath(const char* path, const char* format, Json::Value value, bool enforceAccess) = 0;
    virtual void AddObjectToPath(const char* path, const char* name, std::string& json) = 0;
    virtual std::string GetStatusString(STATUS status) = 0;
    virtual bool StorePreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                             std::string& result) = 0;
    virtual bool RecallPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                              std::string& result) = 0;
    virtual bool AddPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                           std::string& result) = 0;
    virtual void GetObjectsParameters(ObjectParamContainer& container, bool fill) = 0;
    virtual void SetObjectsParameters(ObjectParamContainer& container) = 0;
    // JsonModel answers with the kind of access here, so a usable path gives PathReadWrite or
    // PathReadonly, not PathOk.
    virtual STATUS VerifyPath(const char* path, const char* format) = 0;
    // JsonModel takes recursive as a switch: 0 lists the direct children, anything else the
    // parameters of the whole subtree.
    virtual std::vector<std::string> GetDescriptorForPath(const char* path, unsigned recursive) = 0;
    virtual bool StoreEvent(const std::string& json) = 0;
    // In JsonEventLog a positive seqno starts at that record, a negative one counts back from the
    // newest, and 0 adds nothing. The priority filter runs after the counting, so -5 looks at the
    // last five records and may add fewer.
    virtual bool RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events) = 0;
};

// The text of a status; empty for values without one (14 and anything unknown).
QLINK_API std::string StorageStatusText(IStorage::STATUS status);

} // namespace Quenta
