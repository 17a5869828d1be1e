/*
 * Reads, sets and follows parameters as plain UTF-8 texts, choosing for each call between a
 * registered source and the object model. The typed helpers convert and go through GetParameter
 * and SetParameter, which turn standard exceptions into a failed result and a warning. A
 * subscription wraps the callback in a listener that the engine points to and the service owns in
 * its subscriptions map, so the engine must let go of it before the map does. SetParameters stands
 * apart: it writes through the given registry alone and gathers refusals into one exception.
 */
#include "parameters/parameterservice.h"

#include "caslogging.h"
#include "modelcontract/interfaces/imodelinterface.h"
#include "parameters/iparametersource.h"
#include "parameters/parameterexception.h"
#include "parameters/parametersourceregistry.h"
#include "parameters/parametersubscriptionengine.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>

namespace {

std::string IdPath(const std::string& deviceId, const std::string& path)
{
    return deviceId + ":" + path;
}

// The standard text-to-double conversion: leading white space skipped, the longest leading number
// taken, the rest ignored; nothing when no number starts the text or it is out of range.
std::optional<double> ReadDouble(const std::string& text)
{
    try {
        // "12.5 dB" reads as 12.5, "dB" throws invalid_argument and "1e999" out_of_range; both
        // exceptions end in the empty result below.
        return std::stod(text);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {}
    return std::nullopt;
}

} // namespace

std::string ParameterService::NumberText(double value)
{
    // The first call writes nothing and returns the length: 9 for 12.5, written 12.500000. The
    // buffer takes one more character for the terminating zero that snprintf adds, and the resize
    // cuts it off again. Six decimals are kept, so 0.0000004 becomes 0.000000.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// CallbackParameterListener

ParameterService::CallbackParameterListener::CallbackParameterListener(ParameterIdentifier identifier,
                                                                       ValueCallback callback)
    : ParameterListener(std::move(identifier)),
      callback(std::make_shared<const ValueCallback>(std::move(callback)))
{}

void ParameterService::CallbackParameterListener::OnParameterChanged(const QString& path, const QString& value)
{
    // The local copy of the shared pointer keeps the function alive when the callback calls
    // UnsubscribeParameter for its own id, which destroys this listener and its member while the
    // call is still running.
    const auto running = callback;
    (*running)(path.toStdString(), value.toStdString());
}

// ParameterService

ParameterService::ParameterService(ParameterSourceRegistry& registry, ParameterSubscriptionEngine& engine,
                                   std::unique_ptr<IModelInterface>& modelSlot)
    : registry(registry),
      engine(engine),
      modelInterface(modelSlot)
{}

IModelInterface* ParameterService::Model() const
{
    return modelInterface.get();
}

bool ParameterService::HasParameterSource(const std::string& deviceId) const
{
    return registry.HasParameterSource(deviceId);
}

ParameterReadResult ParameterService::GetParameter(const std::string& deviceId, const std::string& path,
                                                   const std::string& formatName)
{
    static const char* const function = "ParameterService::GetParameter";
    ParameterReadResult result;
    // A registered source is the last word for its id: when it fails or throws, the model is not
    // asked.
    if (HasParameterSource(deviceId)) {
        try {
            result.value = registry.GetParameterSource(deviceId).GetParameter(deviceId, path, formatName);
            result.succeeded = true;
        } catch (const ParameterException& failure) {
            result.error = failure.what();
            CAS_LOG(Warning, function, "Parameter exception: " + result.error + " for " + IdPath(deviceId, path));
        } catch (const std::exception& failure) {
            result.error = failure.what();
            CAS_LOG(Warning, function,
                    "Exception in parameter source: " + result.error + " for " + IdPath(deviceId, path));
        }
        return result;
    }
    try {
        // Read into a local, so text the model may have written before answering false does not
        // reach the result.
        std::string value;
        IModelInterface* model = Model();
        if (model && model->GetParameter(deviceId, path, value, formatName)) {
            result.value = std::move(value);
            result.succeeded = true;
        } else {
            result.error = "VeyraClient failed to get parameter";
            CAS_LOG(Warning, function, "VeyraClient failed to get parameter: " + IdPath(deviceId, path));
        }
    } catch (const std::exception& failure) {
        result.error = failure.what();
        CAS_LOG(Warning, function, "VeyraClient exception: " + result.error + " for " + IdPath(deviceId, path));
    }
    return result;
}

bool ParameterService::SetParameter(const std::string& deviceId, const std::string& path, const std::string& formatName,
                                    const std::string& value)
{
    static const char* const function = "ParameterService::SetParameter";
    if (HasParameterSource(deviceId)) {
        try {
            if (registry.GetParameterSource(deviceId).SetParameter(deviceId, path, formatName, value))
                return true;
            CAS_LOG(Warning, function, "Parameter source failed to set parameter: " + IdPath(deviceId, path));
        } catch (const ParameterException& failure) {
            CAS_LOG(Warning, function,
                    std::string("Parameter exception: ") + failure.what() + " for " + IdPath(deviceId, path));
        } catch (const std::exception& failure) {
            CAS_LOG(Warning, function,
                    std::string("Exception in parameter source: ") + failure.what() + " for " + IdPath(deviceId, path));
        }
        return false;
    }
    try {
        IModelInterface* model = Model();
        // The model takes the value before the format name, a source the format name before the
        // value. Both are strings, so a swapped pair would compile and write the wrong text.
        if (model && model->SetParameter(deviceId, path, value, formatName))
            return true;
        CAS_LOG(Warning, function, "VeyraClient failed to set parameter: " + IdPath(deviceId, path));
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, function,
                std::string("VeyraClient exception: ") + failure.what() + " for " + IdPath(deviceId, path));
    }
    return false;
}

// The model plays no part here; an id without a source reaches the logging source through
// GetParameterSource. The loop goes on after a missing colon or a refusal, and entries already
// written stay written when the exception is thrown at the end.
void ParameterService::SetParameters(ParameterSourceRegistry& sources, const std::vector<ParameterSetEntry>& entries)
{
    std::vector<std::string> failures;
    for (const ParameterSetEntry& entry : entries) {
        // The first colon splits the key: "dev:a:b" gives the id "dev" and the path "a:b".
        const std::size_t colon = entry.key.find(':');
        if (colon == std::string::npos) {
            failures.emplace_back("missing guid in Set Parameters.");
            continue;
        }
        const std::string deviceId = entry.key.substr(0, colon);
        const std::string path = entry.key.substr(colon + 1);
        // A refusal is reported under its device id, so a refused write is never taken for a done one.
        if (!sources.GetParameterSource(deviceId).SetParameter(deviceId, path, entry.formatName, entry.value))
            failures.push_back(deviceId);
    }
    if (!failures.empty())
        throw ParameterException(std::move(failures));
}

std::string ParameterService::SubscribeParameter(const std::string& deviceId, const std::string& path,
                                                 const std::string& formatName, ValueCallback callback)
{
    static const char* const function = "ParameterService::SubscribeParameter";
    const QString id = QString::fromStdString(deviceId);
    auto listener = std::make_unique<CallbackParameterListener>(
        ParameterIdentifier(id, id, QString::fromStdString(path), QString::fromStdString(formatName)),
        std::move(callback));
    try {
        // When the engine already has a value for this key, the callback runs inside this call,
        // before the caller knows the listener id. On a refusal the engine has taken the listener
        // out again, and the unique pointer then destroys it.
        if (!engine.AddSubscription(listener.get())) {
            CAS_LOG(Warning, function, "ParameterService: Failed to subscribe parameter: " + IdPath(deviceId, path));
            return std::string();
        }
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, function,
                std::string("Exception in SubscribeParameter (callback): ") + failure.what() + " for " +
                    IdPath(deviceId, path));
        return std::string();
    }
    std::string listenerId = listener->GetListenerId().toStdString();
    // The map takes ownership of the object whose address the engine holds; moving the unique
    // pointer does not move the listener.
    subscriptions.emplace(listenerId, std::move(listener));
    return listenerId;
}

bool ParameterService::UnsubscribeParameter(const std::string& listenerId)
{
    static const char* const function = "ParameterService::UnsubscribeParameter";
    const auto found = subscriptions.find(listenerId);
    if (found == subscriptions.end()) {
        CAS_LOG(Warning, function, "ParameterService: No subscription found with handle: " + listenerId);
        return false;
    }
    try {
        // A refusal keeps the listener in the map, so the caller can try again with the same id:
        // the engine then finds the record by its key and repeats the unsubscribe.
        if (!engine.RemoveSubscription(found->second.get())) {
            CAS_LOG(Warning, function, "ParameterService: Failed to unsubscribe parameter with handle: " + listenerId);
            return false;
        }
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, function,
                std::string("Exception in UnsubscribeParameter (callback): ") + failure.what() +
                    " for handle: " + listenerId);
        return false;
    }
    // Destroyed after the engine has let go of it, as the engine keeps a bare pointer.
    subscriptions.erase(found);
    return true;
}

std::optional<int32_t> ParameterService::GetAsInteger(const std::string& deviceId, const std::string& path)
{
    const ParameterReadResult read = GetParameter(deviceId, path, "number");
    if (!read.succeeded)
        return std::nullopt;
    const std::optional<double> number = ReadDouble(read.value);
    // 2.5 rounds to 3 and -2.5 to -3. The range is tested after rounding: 2147483647.4 becomes
    // 2147483647 and passes, 2147483647.5 becomes 2147483648 and is refused. The test asks for
    // being inside and negates it, because a comparison with NaN is false.
    const double rounded = number ? std::round(*number) : 0.0; // halves away from zero
    // Outside the 32-bit range (infinities and NaN included) there is no integer to give.
    if (!number ||
        !(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max())) {
        CAS_LOG(Warning, "ParameterService::GetAsInteger",
                "Failed to convert parameter value to integer: " + read.value + " for " + IdPath(deviceId, path));
        return std::nullopt;
    }
    return static_cast<int32_t>(rounded);
}

std::optional<double> ParameterService::GetAsNumber(const std::string& deviceId, const std::string& path)
{
    const ParameterReadResult read = GetParameter(deviceId, path, "number");
    if (!read.succeeded)
        return std::nullopt;
    const std::optional<double> number = ReadDouble(read.value);
    // Text such as "inf" or "nan" is a number to std::stod and is handed on here, unlike in
    // GetAsInteger.
    if (!number)
        CAS_LOG(Warning, "ParameterService::GetAsNumber",
                "Failed to convert parameter value to double: " + read.value + " for " + IdPath(deviceId, path));
    return number;
}

std::string ParameterService::GetStringValue(const std::string& deviceId, const std::string& path)
{
    // A parameter whose text is empty and a failed read look the same to the caller; GetParameter
    // tells them apart.
    ParameterReadResult read = GetParameter(deviceId, path, "string");
    return read.succeeded ? std::move(read.value) : std::string();
}

bool ParameterService::SetIntegerValue(const std::string& deviceId, const std::string& path, int32_t value)
{
    return SetParameter(deviceId, path, "number", std::to_string(value));
}

bool ParameterService::SetNumberValue(const std::string& deviceId, const std::string& path, double value)
{
    return SetParameter(deviceId, path, "number", NumberText(value));
}

bool ParameterService::SetStringValue(const std::string& deviceId, const std::string& path, const std::string& value)
{
    return SetParameter(deviceId, path, "string", value);
}
