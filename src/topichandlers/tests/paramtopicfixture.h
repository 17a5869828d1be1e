#pragma once
// The "PARAMETER" topic through the real dispatcher over a WebSocket on loopback: the handler
// registered as at start-up, the venue model executor serving the venue model id from the shipped
// schema, and the in-memory model client in the server's model slot. The venue model registers
// itself as a parameter source for the life of the process, so the tests using this run in child
// processes of their own.

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "param_handler.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"

#include "controlapi_testsupport/pushserverfixture.h"

#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "registeredsource.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ParamTopicTest {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

inline const QString Venue = QString::fromLatin1(VenueModelId);
inline const QString Temperature = QStringLiteral("venue/configsettings/ambienttemperaturecelsius");
// A venue number with a step, in a system group and position the fixture inserts.
inline const QString Xpos = QStringLiteral("venue/systemgroups/sg-1/positions/pos-1/xpos");

// The one failure a test cannot provoke in a real source: one that throws. It also keeps the format
// flags it was given. Registered under its own id for the life of the process.
class ThrowingSource : public IParameterSource {
public:
    static constexpr const char* Id = "throwing-source";
    static ThrowingSource& Get() { return TopicTest::RegisteredSource<ThrowingSource>(); }
    using IParameterSource::GetParameter;
    using IParameterSource::SetParameter;
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;
    virtual ~ThrowingSource() = default;

    bool SetParameter(std::string, std::string, int32_t format, std::string) override
    {
        Note(format);
        throw std::runtime_error("source set failed");
    }
    std::string GetParameter(std::string, std::string, int32_t format) override
    {
        Note(format);
        throw std::runtime_error("source get failed");
    }
    bool SubscribeParameter(std::string, std::string, int32_t, const ValueCallback&) override { return false; }
    bool UnsubscribeParameter(std::string, std::string, int32_t) override { return false; }
    bool BumpParameter(std::string, std::string, int32_t) override { throw std::runtime_error("source step failed"); }
    bool GetAttributeInfo(std::string, std::string, QJsonObject&) override
    {
        throw std::runtime_error("source describe failed");
    }
    bool SubscribeAttributes(std::string, std::string, const AttributeCallback&) override { return false; }
    bool UnsubscribeAttributes(std::string, std::string) override { return false; }

    std::vector<int32_t> Formats()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(formats, {});
    }

private:
    void Note(int32_t format)
    {
        std::lock_guard<std::mutex> guard(lock);
        formats.push_back(format);
    }
    std::mutex lock;
    std::vector<int32_t> formats;
};

inline QJsonObject IdInfo(const QString& guid, const QString& path)
{
    return QJsonObject{{"deviceGuid", guid}, {"path", path}};
}

class ParamTopicFixture : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        ThrowingSource::Get();
        // Built on this thread while the server is stopped; afterwards reached on its thread.
        VenueModelExecutor& venue = VenueModelExecutor::GetInstance();
        venue.LoadVenueDefinition(QString(), ":/venue-model.json");
        ASSERT_TRUE(venue.InsertMapEntry("venue/systemgroups", "sg-1"));
        ASSERT_TRUE(venue.InsertMapEntry("venue/systemgroups/sg-1/positions", "pos-1"));
        SetUpModel();
        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
    }
    void TearDown() override
    {
        connection.reset();
        PushServerTest::TearDown();
        VenueModelExecutor::GetInstance().Shutdown();
    }
    virtual void SetUpModel() {}

    // Sends one "PARAMETER" request and waits for its reply's "data" (with "status" copied in);
    // empty when none came.
    QJsonObject Ask(const QJsonObject& data)
    {
        return PushTest::AskFor(*connection, "PARAMETER", "c" + QString::number(++requests), data);
    }
    // Sends the request, then one that is answered; once that answer is in, an answer to the first
    // would be in too (replies leave in order). True when the first got none.
    bool Unanswered(const QJsonObject& data)
    {
        const QString id = "u" + QString::number(++requests);
        connection->Send(connection->Request("PARAMETER", id, data));
        const QJsonObject probe = Ask({{"command", "PROBE"}});
        if (probe.isEmpty())
            return false;
        for (const QJsonObject& message : connection->Messages())
            if (message.value("commandId") == id)
                return false;
        return true;
    }
    static std::string Message(const QJsonObject& reply) { return reply.value("message").toString().toStdString(); }
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }

    std::unique_ptr<TestClient> connection;
    int requests = 0;
};

} // namespace ParamTopicTest
