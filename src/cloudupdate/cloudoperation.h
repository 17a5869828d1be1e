#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <vector>

class QNetworkReply;

// What every network operation of the cloud update keeps (an index request, a download): its id,
// the tag of its request, its connections to the network access manager, whether it has ended,
// and its reply once the request is on the wire. Shared by the operation's handlers.
// Threads: `reply` and the connections on the network thread; `ended` from any thread.
struct CloudOperation {
    QString id;
    quint64 tag = 0;
    std::vector<QMetaObject::Connection> connections;
    // Kept past the end: a reply made after its operation ended is dropped as it starts.
    QMetaObject::Connection startedConnection;
    std::atomic<bool> ended{false};
    QPointer<QNetworkReply> reply;

    // The operation hears no more of the network access manager.
    void Disconnect();
    // The reply goes, unread.
    void DropReply();
};
