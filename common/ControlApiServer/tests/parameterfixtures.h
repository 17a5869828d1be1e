#pragma once
// Doubles and a fixture for the parameter service and subscription engine tests: a parameter source
// that records its calls and holds callbacks, listeners that record what they are told, and a
// fixture that builds an engine and a service of its own over an in-memory model in its own slot,
// with the (stopped) server as their service thread, and captures the log.

#include "controlapi_testsupport/memorymodel.h"

#include "caslogging.h"
#include "controlapiserver.h"
#include "internaleventbus.h"
#include "parameters/iparametersource.h"
#include "parameters/parameterexception.h"
#include "parameters/parameterlistener.h"
#include "parameters/parameterservice.h"
#include "parameters/parametersourceregistry.h"
#include "parameters/parametersubscriptionengine.h"

#include "testsupport/linecapture.h"

#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ParameterTest {

inline std::string NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A source that records every call, keeps the callbacks it is given and refuses or throws on demand.
class FakeSource final : public IParameterSource {
public:
    using IParameterSource::GetParameter;
    using IParameterSource::SetParameter;
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;

    enum class Failure { None, Parameter, Standard };
    struct Call {
        std::string operation, deviceId, path;
        int32_t format = -1;
        std::string value;
    };

    virtual ~FakeSource() = default;

    void Reset() { *this = FakeSource(); }

    bool SetParameter(std::string deviceId, std::string path, int32_t format, std::string value) override
    {
        calls.push_back({"set", deviceId, path, format, value});
        Throw(throwOnSet);
        if (refuseSet)
            return false;
        values[path] = value;
        return true;
    }
    std::string GetParameter(std::string deviceId, std::string path, int32_t format) override
    {
        calls.push_back({"get", deviceId, path, format, {}});
        Throw(throwOnGet);
        const auto found = values.find(path);
        return found == values.end() ? std::string() : found->second;
    }
    bool SubscribeParameter(std::string deviceId, std::string path, int32_t format,
                            const ValueCallback& callback) override
    {
        calls.push_back({"sub", deviceId, path, format, {}});
        if (throwOnSubscribe)
            throw std::runtime_error("source subscribe failed");
        if (refuseSubscribe)
            return false;
        valueCallbacks[{path, format}] = callback;
        return true;
    }
    bool UnsubscribeParameter(std::string deviceId, std::string path, int32_t format) override
    {
        calls.push_back({"unsub", deviceId, path, format, {}});
        if (refuseUnsubscribe)
            return false;
        valueCallbacks.erase({path, format});
        return true;
    }
    bool BumpParameter(std::string deviceId, std::string path, int32_t steps) override
    {
        calls.push_back({"bump", deviceId, path, steps, {}});
        return true;
    }
    bool GetAttributeInfo(std::string deviceId, std::string path, QJsonObject& info) override
    {
        calls.push_back({"attrinfo", deviceId, path, -1, {}});
        info.insert("path", Q(path));
        return true;
    }
    bool SubscribeAttributes(std::string deviceId, std::string path, const AttributeCallback& callback) override
    {
        calls.push_back({"attrsub", deviceId, path, -1, {}});
        attributeCallbacks[path] = callback;
        return true;
    }
    bool UnsubscribeAttributes(std::string deviceId, std::string path) override
    {
        calls.push_back({"attrunsub", deviceId, path, -1, {}});
        if (refuseAttributeUnsubscribe)
            return false;
        attributeCallbacks.erase(path);
        return true;
    }

    int Count(const std::string& operation) const
    {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.operation == operation; }));
    }
    // The source's value changes: its subscriber of that path and format hears of it.
    void Change(const std::string& path, int32_t format, const std::string& value)
    {
        const auto found = valueCallbacks.find({path, format});
        if (found != valueCallbacks.end())
            found->second(path, value);
    }
    void ChangeAttribute(const std::string& path, const QString& name, const QJsonObject& attribute)
    {
        const auto found = attributeCallbacks.find(path);
        if (found != attributeCallbacks.end())
            found->second(name, attribute);
    }

    std::vector<Call> calls;
    std::map<std::pair<std::string, int32_t>, ValueCallback> valueCallbacks;
    std::map<std::string, AttributeCallback> attributeCallbacks;
    std::map<std::string, std::string> values;
    bool refuseSet = false, refuseSubscribe = false, refuseUnsubscribe = false, refuseAttributeUnsubscribe = false;
    bool throwOnSubscribe = false;
    Failure throwOnGet = Failure::None, throwOnSet = Failure::None;

private:
    static void Throw(Failure failure)
    {
        if (failure == Failure::Parameter)
            throw ParameterException({"refused"});
        if (failure == Failure::Standard)
            throw std::runtime_error("source broke");
    }
};

// The fake source of the test process, registered once under its id: the registry keeps its
// entries for the life of the process.
constexpr const char* FakeSourceId = "6a1f1d7e-0000-4000-8000-00000000f00d";
inline FakeSource& Source()
{
    static FakeSource source;
    static const bool registered = [] {
        RegisterParameterSource(FakeSourceId, &source);
        return true;
    }();
    (void)registered;
    return source;
}

// Records every value it is told, with the thread that told it.
class RecordingListener : public ParameterListener {
public:
    RecordingListener(const std::string& deviceId, const std::string& path, const std::string& format)
        : ParameterListener(ParameterIdentifier(Q(deviceId), Q(deviceId), Q(path), Q(format)))
    {}
    void OnParameterChanged(const QString& path, const QString& value) override
    {
        values.emplace_back(path.toStdString(), value.toStdString());
        threads.push_back(QThread::currentThread());
        // A copy: the hook may destroy this listener.
        if (const auto hook = onChange)
            hook();
    }
    std::vector<std::string> Values() const
    {
        std::vector<std::string> list;
        for (const auto& entry : values)
            list.push_back(entry.second);
        return list;
    }
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<QThread*> threads;
    std::function<void()> onChange;
};

class RecordingAttributeListener : public ParameterAttributeListener {
public:
    RecordingAttributeListener(const std::string& deviceId, const std::string& path)
        : ParameterAttributeListener(Q(deviceId), Q(deviceId), Q(path), Q(deviceId + ":" + path))
    {}
    void OnAttributeChanged(const QString& name, const QJsonObject& attribute) override
    {
        reports.emplace_back(name, attribute);
    }
    std::vector<std::pair<QString, QJsonObject>> reports;
};

// The in-memory model sits in the fixture's slot, where its own service and engine read it; the
// control API log is captured as "<level> <message>".
class ParameterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CASLogging::SetCasLogCallback([this](CASLogging::LogLevel level, const std::string& message,
                                             const std::string& function, int, const std::string&) {
            log.Add(std::to_string(static_cast<int>(level)) + " " + message);
            functions.Add(function);
        });
        ASSERT_FALSE(ControlApiServer::GetInstance().IsRunning());
        auto owned = std::make_unique<ControlApiTest::MemoryModel>();
        model = owned.get();
        slot = std::move(owned);
        Source().Reset();
        device = NewGuid();
        model->AddDevice(device, "speaker-" + device.substr(0, 8),
                         {{"/gain", "-3.5"}, {"/mute", "off"}, {"/name", "Left"}});
    }

    void TearDown() override
    {
        // Whatever a test left in the engine goes with its devices.
        for (const std::string& guid : {device, std::string(FakeSourceId)})
            InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(guid)));
        slot.reset();
        CASLogging::SetCasLogCallback({});
    }

    ParameterSubscriptionEngine& Engine() { return engine; }
    ParameterService& Service() { return service; }

    std::unique_ptr<IModelInterface> slot;
    // The server is stopped: values are delivered on the thread that sets them, this one.
    ParameterSubscriptionEngine engine{ParameterSourceRegistry::GetInstance(), slot, ControlApiServer::GetInstance(),
                                       InternalEventBus::GetInstance()};
    ParameterService service{ParameterSourceRegistry::GetInstance(), engine, slot};
    ControlApiTest::MemoryModel* model = nullptr;
    std::string device;
    TestSupport::LineCapture log;
    TestSupport::LineCapture functions;
};

} // namespace ParameterTest
