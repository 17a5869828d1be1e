/*
 * Each test starts from the same values: SetUp refills the process-wide source, builds a new model
 * with two devices and hooks the log callback before the test body runs. Source and model both
 * note the calls they get, and the Take methods hand out what is new since the last look, so a
 * test acts through `roads` and then checks values, calls and log lines. The source outlives a
 * test, while the model goes with the fixture's slot.
 */
#pragma once
// The parameter handler's command sets on their own, without the dispatcher: the roads over the
// process-wide source registry, with a source of values in memory under an id of its own, and the
// in-memory model client in a slot of the test's. The control API's log lines are caught.

#include "paramroads.h"

#include "controlapi_testsupport/memorymodel.h"

#include "controlapi/caslogging.h"
#include "controlapi/devicesbyguid.h"
#include "controlapi/messagehandler.h"
#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "registeredsource.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ParamRoadsTest {

// Values by path, as texts; writes to a path under "/refused" are refused, a path it does not hold
// cannot be read. Registered for the process under its id.
class MemorySource : public IParameterSource {
public:
    static constexpr const char* Id = "memory-source";
    static MemorySource& Get() { return TopicTest::RegisteredSource<MemorySource>(); }
    using IParameterSource::GetParameter;
    using IParameterSource::SetParameter;
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;
    virtual ~MemorySource() = default;

    // Drops the noted calls along with the old values, since the one instance is shared by the
    // tests of a process and would carry both over.
    void Reset(std::map<std::string, std::string> initial)
    {
        values = std::move(initial);
        calls.clear();
    }
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
    // Notes no call, so checking a value does not disturb TakeCalls. A path not held and a path
    // holding an empty text both give an empty text.
    std::string Value(const std::string& path) const
    {
        const auto found = values.find(path);
        return found == values.end() ? std::string() : found->second;
    }

    bool SetParameter(std::string device, std::string path, int32_t, std::string value) override
    {
        // Noted before the refusal, so refused writes show up in TakeCalls too.
        calls.push_back("Set(" + device + "," + path + "," + value + ")");
        // Matches at the start of the path only: "/refused/gain" is refused, "/a/refused" is
        // stored.
        if (path.rfind("/refused", 0) == 0)
            return false;
        // A path not held before is added, so a later read of it succeeds.
        values[path] = value;
        return true;
    }
    std::string GetParameter(std::string device, std::string path, int32_t) override
    {
        calls.push_back("Get(" + device + "," + path + ")");
        const auto found = values.find(path);
        if (found == values.end())
            throw std::runtime_error("no parameter " + path);
        return found->second;
    }
    bool SubscribeParameter(std::string, std::string, int32_t, const ValueCallback&) override { return false; }
    bool UnsubscribeParameter(std::string, std::string, int32_t) override { return false; }
    // Leaves the value as it was; the steps show only in the noted call, and the result tells
    // whether the path is held.
    bool BumpParameter(std::string device, std::string path, int32_t steps) override
    {
        calls.push_back("Bump(" + device + "," + path + "," + std::to_string(steps) + ")");
        return values.count(path) != 0;
    }
    bool GetAttributeInfo(std::string, std::string, QJsonObject&) override { return false; }
    bool SubscribeAttributes(std::string, std::string, const AttributeCallback&) override { return false; }
    bool UnsubscribeAttributes(std::string, std::string) override { return false; }

private:
    friend MemorySource& TopicTest::RegisteredSource<MemorySource>();
    MemorySource() = default;
    std::map<std::string, std::string> values;
    std::vector<std::string> calls;
};

class ParamRoadsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDevicesByGuid(true);
        // The gain differs from both devices' (-3 here, -6 and 2 there), so a read shows which one
        // answered.
        MemorySource::Get().Reset({{"/gain", "-3.000000"}, {"/name", "Venue"}});
        auto memory = std::make_unique<ControlApiTest::MemoryModel>();
        // Taken before the move below, because the slot knows the client only as an
        // IModelInterface.
        model = memory.get();
        model->AddDevice("dev-a", "A", {{"/gain", "-6"}, {"/name", "Left"}, {"/label", "abc"}});
        model->AddDevice("dev-b", "B", {{"/gain", "2"}, {"/name", "Right"}});
        slot = std::move(memory);
        CASLogging::SetCasLogCallback(
            [this](CASLogging::LogLevel, const std::string& message, const std::string&, int, const std::string& file) {
                std::lock_guard<std::mutex> guard(logLock);
                logged.push_back(file + ": " + message);
            });
    }
    // The callback holds `this`, so it must be replaced before the fixture is destroyed.
    void TearDown() override { CASLogging::SetCasLogCallback({}); }

    // The log lines since the last look, each "file: message".
    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> guard(logLock);
        return std::exchange(logged, {});
    }
    // Takes the whole log, match or not: a second call for another message of the same action
    // finds nothing. To check several messages, call TakeLog once and search its result.
    bool Logged(const std::string& message)
    {
        for (const std::string& line : TakeLog())
            if (line.find(message) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> TakeModelCalls()
    {
        std::vector<std::string> all = model->Calls();
        // The model's list is not cleared, only the mark moves: with 3 calls seen and 5 listed,
        // the last 2 are returned. The list must never get shorter than the mark.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seenCalls), all.end());
        seenCalls = all.size();
        return fresh;
    }

    static QJsonObject IdInfo(const QString& guid, const QString& path)
    {
        return QJsonObject{{"deviceGuid", guid}, {"path", path}};
    }
    static QJsonObject Write(const QString& guid, const QString& path, const QString& format, const QJsonValue& value)
    {
        return QJsonObject{{"idInfo", IdInfo(guid, path)}, {"format", format}, {"value", value}};
    }
    static std::string Message(const HandlerResponse& response)
    {
        return response.response.value("message").toString().toStdString();
    }

    std::unique_ptr<IModelInterface> slot;
    // Borrowed from `slot`; not to be used once the slot is emptied or refilled.
    ControlApiTest::MemoryModel* model = nullptr;
    // The slot is read at each call of the lambda, so `roads` can be built before SetUp fills it
    // and follows later changes to it.
    ParamRoads roads{ParameterSourceRegistry::GetInstance(), [this] { return slot.get(); }};
    std::mutex logLock;
    std::vector<std::string> logged;
    std::size_t seenCalls = 0;
};

} // namespace ParamRoadsTest
