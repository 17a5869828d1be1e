#pragma once

#include "modelcontract/interfaces/parameterrequest.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ParameterService;

// Writes to devices gathered and handed over together: each device's writes, in the order they
// were made, go to the model in one list (one lock, and one pass of the device's rules), so that a
// member joining or leaving a group writes its slots at the cost of one write. A device that the
// parameter service serves from a source of its own is written one by one through the service, as
// is every device while no model is installed. The results are not looked at (failures are
// logged), as with the writes one by one. Flushed by its destructor. Threads: the caller's, which
// is the one that may write through the parameter service.
class DeviceWriteBatch {
public:
    explicit DeviceWriteBatch(ParameterService& parameters);
    DeviceWriteBatch(const DeviceWriteBatch&) = delete;
    DeviceWriteBatch& operator=(const DeviceWriteBatch&) = delete;
    ~DeviceWriteBatch();

    // The formats and texts of ParameterService::SetStringValue, SetIntegerValue, SetNumberValue.
    void SetString(const std::string& deviceId, std::string path, std::string value);
    void SetInteger(const std::string& deviceId, std::string path, int32_t value);
    void SetNumber(const std::string& deviceId, std::string path, double value);
    // A number already in the text SetNumberValue makes of it (ParameterService::NumberText).
    void SetNumberText(const std::string& deviceId, std::string path, std::string text);
    // Hands over every write gathered so far.
    void Flush();
    std::size_t Pending() const { return pending; }

private:
    // Writes to one device made one after the other: a member's slots are a run of ten, kept
    // with the device's id once instead of once a write.
    struct Run {
        std::string deviceId;
        Veyra::ParameterRequests requests;
    };
    void Add(const std::string& deviceId, Veyra::ParameterRequest request);

    ParameterService& parameters;
    std::vector<Run> runs;
    std::size_t pending = 0;
};
