#pragma once

#include <string>
#include <unordered_map>

class IParameterSource;

// The map from device id (exact, case-sensitive) to the source that serves it; not owning. The
// first registration of an id wins and nothing is ever removed. Unregistered ids lead to the
// logging parameter source. The process has one (GetInstance); a test may make its own and hand it
// to an engine of its own.
// Threads: sources register during start-up (main thread) or on first use on the message-
// processing thread; every lookup happens on those threads, one at a time. No lock.
class ParameterSourceRegistry {
public:
    static ParameterSourceRegistry& GetInstance();
    ParameterSourceRegistry() = default;
    ParameterSourceRegistry(const ParameterSourceRegistry&) = delete;
    ParameterSourceRegistry& operator=(const ParameterSourceRegistry&) = delete;

    // Adds the entry unless the id is registered already; a null source is ignored.
    void RegisterParameterSource(const std::string& deviceId, IParameterSource* source);
    // The registered source, or the logging parameter source; never nothing.
    IParameterSource& GetParameterSource(const std::string& deviceId) const;
    // True when the id leads to a source other than the logging parameter source.
    bool HasParameterSource(const std::string& deviceId) const;

private:
    std::unordered_map<std::string, IParameterSource*> sources;
};

// The registry's operations on the process-wide instance.
void RegisterParameterSource(const std::string& deviceId, IParameterSource* source);
IParameterSource& GetParameterSource(const std::string& deviceId);
bool HasParameterSource(const std::string& deviceId);

// The combined key of a source that keeps all device ids in one table: device id ":" path.
std::string MakeSourceKey(const std::string& deviceId, const std::string& path);
