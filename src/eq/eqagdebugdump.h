#pragma once

#include <QString>

class ActionGroupExecutor;
class EQBindingSupport;
class EQPerBandAGs;
class EQScopeBindings;

// The EQ action-group dump: every tracked action group, its binding count and, on request, its
// bound parameters, into the log at Trace level: the program logs at Debug, and at show scale the
// dump of one resync runs to hundreds of thousands of lines. Reads the manager's parts it is
// given, which must outlive it. Threads: the manager's, the message-processing thread.
class EQAGDebugDump {
public:
    EQAGDebugDump(ActionGroupExecutor& executor, const EQBindingSupport& support, const EQScopeBindings& scopes,
                  const EQPerBandAGs& perBand);

    // Nothing when Trace is off. A limit of 0 or less means none. Counts bindings made on first
    // use without making them.
    void Print(bool printBindings, int maxBandsPerGroup, int maxAGsPerBand) const;

    // How the dump names a scope's kind: "VENUE", "SYSTEM_GROUP", "POSITION", "USER_GROUP",
    // "SYMMETRIC_SET", "SECTION" or "UNKNOWN".
    QString ScopeKind(const QString& scopeId) const;

private:
    ActionGroupExecutor& executor;
    const EQBindingSupport& support;
    const EQScopeBindings& scopes;
    const EQPerBandAGs& perBand;
};
