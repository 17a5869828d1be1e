#pragma once

#include "parameters/parameterlistener.h"

#include "modelcontract/interfaces/valuecallback.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class IModelInterface;
class ParameterSourceRegistry;
class ParameterSubscriptionEngine;

// The result of ParameterService::GetParameter.
struct ParameterReadResult {
    std::string value;
    bool succeeded = false;
    std::string error; // set on failure
};

// One write of ParameterService::SetParameters: key = device id ":" path (later ":" belong to the
// path), the value text and the format name.
struct ParameterSetEntry {
    std::string key;
    std::string value;
    std::string formatName;
};

// The one way handlers and services read, set and follow a parameter by device id, path and
// format name, wherever it lives: at the source registered for the id (the venue, the action
// groups) or on a device of the object model through the model control client. Format names are
// the caller's ("number", "norm", "string", ...). Failures are results and warning log lines;
// only SetParameters throws. The process-wide one is the control API server's, built over its
// model slot; texts are UTF-8.
// Threads: the message-processing thread (the main thread while the control API server is
// stopped), one call at a time; no lock.
class ParameterService {
public:
    // The service's own listener: hands every value to a callback.
    class CallbackParameterListener : public ParameterListener {
    public:
        CallbackParameterListener(ParameterIdentifier identifier, ValueCallback callback);
        // Calls the callback with (path, value); an empty callback throws std::bad_function_call.
        void OnParameterChanged(const QString& path, const QString& value) override;

    private:
        // Shared, so a callback that ends its own subscription runs to its end.
        std::shared_ptr<const ValueCallback> callback;
    };

    // The control API server's service.
    static ParameterService& GetInstance();
    // Ids with a source go to `registry`'s source, the others to the model in `modelSlot` (read at
    // every use); subscriptions are shared through `engine`. All three outlive the service.
    ParameterService(ParameterSourceRegistry& registry, ParameterSubscriptionEngine& engine,
                     std::unique_ptr<IModelInterface>& modelSlot);
    ParameterService(const ParameterService&) = delete;
    ParameterService& operator=(const ParameterService&) = delete;

    bool HasParameterSource(const std::string& deviceId) const;
    ParameterReadResult GetParameter(const std::string& deviceId, const std::string& path,
                                     const std::string& formatName);
    bool SetParameter(const std::string& deviceId, const std::string& path, const std::string& formatName,
                      const std::string& value);
    // Sets every entry through the source of its device id (the logging source for unregistered
    // ids), in order. Then throws ParameterException listing, in entry order, "missing guid in Set
    // Parameters." for each key without ":" and the device id of each entry its source refused,
    // if there was any.
    void SetParameters(ParameterSourceRegistry& registry, const std::vector<ParameterSetEntry>& entries);
    // A listener id (36 characters) from which the callback receives (path, value) for every value,
    // at once with the last known one; empty on failure.
    std::string SubscribeParameter(const std::string& deviceId, const std::string& path, const std::string& formatName,
                                   ValueCallback callback);
    bool UnsubscribeParameter(const std::string& listenerId);

    // Typed helpers: "number" reads and writes, "string" texts.
    // The value read as a double and rounded half away from zero; nothing when the read failed,
    // the text is no number or the result lies outside the 32-bit range.
    std::optional<int32_t> GetAsInteger(const std::string& deviceId, const std::string& path);
    std::optional<double> GetAsNumber(const std::string& deviceId, const std::string& path);
    // Empty when the read failed.
    std::string GetStringValue(const std::string& deviceId, const std::string& path);
    bool SetIntegerValue(const std::string& deviceId, const std::string& path, int32_t value);
    // Written with "%f" (12.5 is 12.500000).
    bool SetNumberValue(const std::string& deviceId, const std::string& path, double value);
    bool SetStringValue(const std::string& deviceId, const std::string& path, const std::string& value);

    // Subscriptions made through this service that are still held.
    std::size_t SubscriptionCount() const { return subscriptions.size(); }

    // A number as SetNumberValue writes it ("%f").
    static std::string NumberText(double value);

    // The model in the slot now; null while none is installed.
    IModelInterface* Model() const;

private:
    ParameterSourceRegistry& registry;
    ParameterSubscriptionEngine& engine;
    std::unique_ptr<IModelInterface>& modelInterface; // the server's slot, read at every use
    std::unordered_map<std::string, std::unique_ptr<CallbackParameterListener>> subscriptions;
};
