#pragma once
// Shared by the venue data model's tests: the shipped schema, trees built from schema text, a
// recorder of value callbacks and of the parameter-deleted events on the internal bus, and the
// captured log.

#include "venue/VenueDataModel/VirtualParameters/virtualparameterfactory.h"
#include "venue/VenueDataModel/venuedatamodel.h"

#include "wiredservices.h"

#include "controlapi/internaleventbus.h"
#include "testsupport/hloggeroutput.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VenueTest {

using VenueServicesTest::InstallWiredServices;

// The embedded schema's "venue" object.
inline QJsonObject ShippedVenueSchema()
{
    VenueDataModel::GetInstance(); // registers the embedded schema
    QFile file(QStringLiteral(":/venue-model.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("venue")).toObject();
}

inline QJsonObject ParseObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The process's venue tree, as the model executor builds it.
inline VenueTree ProcessTree()
{
    return {VenueDataModel::GetInstance(), InternalEventBus::GetInstance()};
}

// The node of a schema object at the root path "venue".
inline std::unique_ptr<VirtualParameter> Build(const QJsonObject& schema, const std::string& name = "venue")
{
    return VirtualParameterFactory::GenerateVirtualParameter(ProcessTree(), name, name, schema, "", "");
}

inline std::unique_ptr<VirtualParameter> Build(const char* json, const std::string& name = "venue")
{
    return Build(ParseObject(json), name);
}

// (path, value) pairs as a value callback receives them.
struct ValueRecorder {
    std::vector<std::pair<std::string, std::string>> calls;
    ValueCallback Callback()
    {
        return [this](std::string path, std::string value) { calls.emplace_back(std::move(path), std::move(value)); };
    }
    std::string Last() const { return calls.empty() ? std::string("<none>") : calls.back().second; }
};

// Every parameter-deleted event published on the bus since the last Clear. The bus keeps its
// receivers for the life of the process, so one recorder serves every test.
class DeletedEvents : public InternalEventHandler {
public:
    static DeletedEvents& Get()
    {
        static DeletedEvents* events = [] {
            auto* created = new DeletedEvents; // lives as long as the bus, which keeps a pointer
            InternalEventBus::GetInstance().Register(InternalEventType::ParameterDeleted, created);
            return created;
        }();
        return *events;
    }
    void HandleEvent(const InternalEvent& event) override
    {
        received.push_back(static_cast<const ParameterDeletedEvent&>(event).GetParameter());
    }
    void Clear() { received.clear(); }
    std::vector<ParameterIdentifier> received;
};

// Waits until a fresh marker has been written, so that every line logged before it is in the
// captured output.
inline void SettleLog()
{
    static std::atomic<int> counter{0};
    const std::string marker = "venue-test-marker-" + std::to_string(++counter);
    TAVRIN_LOG(Warning, "VenueTest::SettleLog", marker);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(marker));
}

// Counts a log text before an action and tells afterwards how often it was written since; with a
// severity letter ('C', 'E', 'W', 'D'), only lines of that severity count. Both counts wait for
// the logger: a line logged before the action, still on its way, is not counted as the action's.
class LogDelta {
public:
    explicit LogDelta(std::string text, char severity = 0)
        : text(std::move(text)),
          severity(severity),
          before(Settled())
    {}
    int Count() const
    {
        SettleLog();
        return Current() - before;
    }

private:
    int Settled() const
    {
        SettleLog();
        return Current();
    }
    int Current() const
    {
        return severity ? HLoggerOutput::Get().CountLines(text, severity) : HLoggerOutput::Get().Count(text);
    }
    std::string text;
    char severity;
    int before;
};

// The logger at Trace while it lives (the bulk dumps log there), then back where it was.
class TraceLogging {
public:
    TraceLogging() : previous(::TavrinShared::HLogger::GetLogSeverityThreshold())
    {
        ::TavrinShared::HLogger::SetLogSeverityThreshold(::TavrinShared::Severity::Trace);
    }
    ~TraceLogging() { ::TavrinShared::HLogger::SetLogSeverityThreshold(previous); }
    TraceLogging(const TraceLogging&) = delete;
    TraceLogging& operator=(const TraceLogging&) = delete;

private:
    ::TavrinShared::Severity previous;
};

// Every test starts and ends with a clean, unlocked dirty flag.
class VenueFixture : public ::testing::Test {
protected:
    // Ahead of the members of the fixtures built on it, which may ask for the services; the log is
    // captured from before the services' first line.
    VenueFixture()
    {
        HLoggerOutput::Get();
        InstallWiredServices();
    }
    void SetUp() override
    {
        HLoggerOutput::Get();
        DeletedEvents::Get().Clear();
        CleanDirtyFlag();
    }
    void TearDown() override { CleanDirtyFlag(); }
    static void CleanDirtyFlag()
    {
        VenueDataModel& model = VenueDataModel::GetInstance();
        model.LockDirtyFlag();
        model.ResetDirtyFlag();
        model.UnlockDirtyFlag();
    }
};

} // namespace VenueTest
