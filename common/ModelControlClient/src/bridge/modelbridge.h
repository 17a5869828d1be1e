#pragma once

#include "records/parameterrequest.h"

#include "modelcontract/interfaces/valuecallback.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Veyra {

// What the model client implementation asks of the device-protocol bridge: the bridge's own
// calls, by their names, for network devices addressed by GUID. The bridge implements it and is
// handed to the implementation once; it outlives it.
// Threads: called from any thread, never while the implementation holds its model mutex or its
// registry lock. The posting calls copy their arguments, hand the work to the driver thread and
// return at once; each is false when nothing was posted (the driver is not running).
class IModelBridge {
public:
    virtual ~IModelBridge() = default;

    // One write, the value given in the format of the code.
    virtual bool SetValues(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                           const std::string& value) = 0;
    // One write whose outcome `done` hears exactly once, on the driver thread or (nothing posted)
    // before this returns: taken when the device answers without an error; the device's error, or
    // the end of its connection when it never answers, otherwise.
    virtual void SetValueConfirmed(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                                   const std::string& value,
                                   std::function<void(bool taken, const std::string& error)> done) = 0;
    // Several writes in one request.
    virtual bool SetValue(const std::string& guid, const ParameterRequests& requests) = 0;
    // Read requests; the values arrive later as parameter changes.
    virtual bool GetParameter(const std::string& guid, const std::string& path, const std::string& formatName) = 0;
    virtual bool GetParameterValue(const std::string& guid, const ParameterRequests& requests) = 0;
    // The device's own "bump" command.
    virtual bool BumpParamBySteps(const std::string& guid, const std::string& path, std::int32_t steps) = 0;

    // Poll groups ("_meters", "_sensors") of an online device; intervals in milliseconds, 0 when
    // the device is unknown.
    virtual bool StartGroupPoll(const std::string& guid, const std::string& group, int interval) = 0;
    virtual bool StopGroupPoll(const std::string& guid, const std::string& group) = 0;
    virtual int GetMeterPollInterval(const std::string& guid) = 0;
    virtual int GetSensorPollInterval(const std::string& guid) = 0;

    // A subscription at the subscription engine for a GUID the bridge knows as a network device;
    // false (the callback dropped) for any other GUID.
    virtual bool AddSubscription(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                                 const std::string& path, std::uint32_t formatCode) = 0;
};

} // namespace Veyra
