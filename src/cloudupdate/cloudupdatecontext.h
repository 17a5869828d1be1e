#pragma once

#include "fs_helper.h"
#include "runningoperations.h"

#include "controlapi/caslogging.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class ClientManager;
class ControlApiServer;
class FirmwareUpgrader;
class NetworkAccessManager;
class QNetworkReply;
class SubjectInfo;
class UrlOpener;
struct MessageInfo;

// The cloud update's log lines: the control API's log under the calling function's name.
#define CU_LOG(level, message) CAS_LOG(level, __func__, std::string(message))

// What the parts of the cloud update share: the download cache, the running operations, the
// collaborators start-up installs, the sleep control, and the tags that pair each network request
// with the one operation that made it. Owned by the cloud update handler.
// Threads: the control API's processing thread; start-up sets the collaborators before the
// control API starts; Tagged and the static helpers from any thread.
struct CloudUpdateContext {
    using SleepControl = std::function<void(int kind, bool disable)>;

    // What a request may carry before it is refused.
    static constexpr int MaxIdLength = 256;

    std::unique_ptr<FsHelper> cache;
    RunningOperations running;
    ClientManager* clientManager = nullptr;
    ControlApiServer* server = nullptr;            // the handler's, from Initialize on
    NetworkAccessManager* networkAccess = nullptr; // null: the process-wide one
    FirmwareUpgrader* upgrader = nullptr;
    UrlOpener* installerOpener = nullptr; // null: the desktop's own handler
    std::function<void()> quit;           // empty: the application quits 100 ms later
    SleepControl sleepControl;
    quint64 lastTag = 0;

    NetworkAccessManager* Network() const;
    // The requesting client becomes the subject's observer; without one the pushes reach nobody.
    void RegisterRequester(SubjectInfo& subject, const MessageInfo& info) const;
    void Sleep(int kind, bool disable) const;
    // A request of its own for one operation: the reply is matched by its tag, never by its URL.
    QNetworkRequest Tag(QNetworkRequest request, quint64 tag) const;
    quint64 NextTag() { return ++lastTag; }
    static bool Tagged(QNetworkReply* reply, quint64 tag);
    // Hands work to the server's processing thread; dropped before Initialize named the server.
    void Post(std::function<void()> task) const;
    // A present member read as text, refused when it is longer than the limit.
    static bool BoundedField(QString& out, const QJsonObject& data, const QString& key, int limit = MaxIdLength);
};
