#pragma once
// The storage a simulated loudspeaker's qlink node serves: the object-model device mirrored into
// the library's JSON storage. The mirror answers the protocol (gets, listings, descriptors,
// multi-value containers, presets); every write to a model parameter goes to the object model
// first, and what the model then holds (clamped, converted, and every parameter its rules moved
// along) comes back into the mirror, which publishes it to subscribers.

#include "modelclient/client/veyraclient.h"
#include "qlink/storage/jsonmodel.h"
#include "qlink/storage/logrow.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace DeviceSim {

// The model client's device model with its change hook noting what changed, for the mirror.
// Every call into it is made under the simulator's model lock.
class SimModel : public Veyra::veyraClient {
public:
    using Veyra::veyraClient::parameterChanged;
    using Veyra::veyraClient::veyraClient;
    void parameterChanged(Veyra::ModelObject* source, Veyra::ParameterBase* parameter, std::uint8_t flags,
                          const Veyra::GlobalAddress& caller) override;
    // The hook notes every set.
    bool hearsUnchangedValues() const override { return true; }
    // The parameters changed since the last call, each once.
    std::vector<Veyra::ParameterBase*> TakeChanged();
    void NoteChanged(Veyra::ParameterBase* parameter);

private:
    std::vector<Veyra::ParameterBase*> changed;
    std::set<Veyra::ParameterBase*> changedSet;
};

class ModelStorage : public Quenta::JsonModel {
public:
    // The most event-log rows a device keeps (the oldest go first).
    static constexpr std::size_t kMaxEvents = 1000;
    // The longest value text a peer may write into a model parameter.
    static constexpr std::size_t kMaxValueText = 4096;

    // The mirror of the model as it is now. The model and its lock outlive the storage.
    static std::shared_ptr<ModelStorage> Make(SimModel& model, std::mutex& modelLock);

    // Called by the driver on its I/O thread (the JSON mirror takes no lock of its own). A
    // "number" or "norm" read of a model parameter is answered by the model: the mirror holds an
    // enumerated value as its text and knows no bounds, so it would answer with the number of
    // the text ("Muted" reads 0).
    using Quenta::JsonModel::GetValueForPath;
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& value) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool enforceAccess) override;
    STATUS SetValueForPath(const char* path, const char* format, Json::Value value, bool enforceAccess) override;
    bool StoreEvent(const std::string& json) override;
    bool RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events) override;

    // Brings what changed in the model into the mirror (publishing it). I/O thread only.
    void SyncChanged();
    // A device-side write into the model, under the model lock; the mirror follows at the next
    // SyncChanged. Any thread.
    bool WriteModel(const std::string& path, const std::string& value, const std::string& format);
    bool ReadModel(const std::string& path, std::string& value, const std::string& format);
    // Runs a command of a model object ("exec": the presets object's "update", "recall", ...)
    // with text arguments in the command's order, then brings the changes into the mirror.
    // I/O thread only.
    bool Exec(const std::string& path, const std::string& command, const std::vector<std::string>& arguments,
              std::string& result);
    // "bump" at a parameter's own path: steps it by the one argument (a whole number) and answers
    // its new value.
    bool Bump(const std::string& path, const std::vector<std::string>& arguments, std::string& result);
    // The same with arguments by the command's argument names.
    bool Exec(const std::string& path, const std::string& command, const std::map<std::string, std::string>& arguments,
              std::string& result);
    // The most arguments an exec request may carry.
    static constexpr std::size_t kMaxExecArguments = 16;
    // The "checksum" exec on "/": the model's checksum by the one algorithm devices know, "fnv1a"
    // (the text a controller compares with its own model's).
    bool Checksum(const std::vector<std::string>& arguments, std::string& result);

    // Stores a row this device raises itself under the next sequence number, which it sets.
    bool StoreRow(Quenta::LOGROW& row);

    // The numeric sensor parameters (meters), by path.
    const std::vector<std::string>& MeterPaths() const { return meters; }
    bool IsModelParameter(const std::string& path) const { return parameters.count(path) != 0; }

    ModelStorage(const std::string& tree, SimModel& model, std::mutex& modelLock);

private:
    struct ParameterInfo {
        bool numeric = false;
        bool readOnly = false;
    };
    static Json::Value MirrorValue(SimModel& client, Veyra::ParameterBase& parameter, bool numeric);

    SimModel& model;
    std::mutex& modelLock;
    std::unordered_map<std::string, ParameterInfo> parameters;
    std::vector<std::string> meters;
    std::mutex eventLock;
    std::deque<std::pair<uint64_t, std::pair<uint32_t, std::string>>> events; // seqno, priority, row text
    uint64_t lastSeqno = 0;
};

} // namespace DeviceSim
