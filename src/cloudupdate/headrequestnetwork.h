#pragma once

#include "files/remotepartners.h"

class NetworkAccessManager;

// The file management handler's door to HEAD requests: the program's network access manager, its
// finished and error signals connected directly, so that the handlers run on the manager's thread
// as it reports. Made at start-up beside the manager, which it does not own and which outlives it.
// Threads: any; an abort asked off the manager's thread is handed to it.
class NetworkHeadRequests : public IHeadRequestNetwork {
public:
    explicit NetworkHeadRequests(NetworkAccessManager& manager) : manager(manager) {}

    QMetaObject::Connection connectFinished(ReplyHandler handler) override;
    QMetaObject::Connection connectError(ReplyHandler handler) override;
    void head(const QNetworkRequest& request) override;
    void abortAllAndClearCache() override;

private:
    NetworkAccessManager& manager;
};
