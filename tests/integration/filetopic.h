#pragma once
// The "FILE_MANAGEMENT" topic for the file tests against real peers: registered once per process,
// pointed at each test's own handler; the pushes a page received, and a round trip that lets every
// push sent before it arrive.

#include "files/filemanagementhandler.h"

#include "controlapi_testsupport/pushserverfixture.h"
#include "controlapi_testsupport/qttestsupport.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace FileTopicTest {

inline PushTest::ScriptedHandler& FileTopic()
{
    static PushTest::ScriptedHandler topic;
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("FILE_MANAGEMENT", &topic);
        return true;
    }();
    (void)registered;
    return topic;
}

// Every request, disconnect and reset of the topic goes to the handler.
inline void Route(FileManagementHandler& handler)
{
    FileTopic().Set([&handler](HandlerResponse& response, const MessageInfo& info,
                               const QJsonObject& data) { return handler.ProcessMessage(response, info, data); },
                    [&handler](const std::string& id) { handler.ClientDisconnected(id); },
                    [&handler] { handler.Reset(); });
}

// The file topic's pushes a page received, in order: their "data".
inline std::vector<QJsonObject> PushesOf(const ControlApiTest::TestClient& page, const QString& updateType)
{
    std::vector<QJsonObject> pushes;
    for (const QJsonObject& message : page.Messages()) {
        const QJsonObject data = message.value("data").toObject();
        if (!message.contains("commandId") && data.value("updateType") == updateType)
            pushes.push_back(data);
    }
    return pushes;
}

// A command that every push queued for the page before it precedes.
inline void RoundTrip(ControlApiTest::TestClient& page, const QString& id)
{
    page.Ask("FILE_MANAGEMENT", id, QJsonObject{{"command", "GET_APPDATA_PATH"}});
}

} // namespace FileTopicTest
