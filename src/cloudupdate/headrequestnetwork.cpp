#include "headrequestnetwork.h"

#include "networkaccessmanager.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QThread>

QMetaObject::Connection NetworkHeadRequests::connectFinished(ReplyHandler handler)
{
    return QObject::connect(&manager, &NetworkAccessManager::finished, &manager, std::move(handler),
                            Qt::DirectConnection);
}

QMetaObject::Connection NetworkHeadRequests::connectError(ReplyHandler handler)
{
    return QObject::connect(&manager, &NetworkAccessManager::error, &manager, std::move(handler), Qt::DirectConnection);
}

void NetworkHeadRequests::head(const QNetworkRequest& request)
{
    manager.head(request);
}

void NetworkHeadRequests::abortAllAndClearCache()
{
    NetworkAccessManager* const target = &manager;
    if (QThread::currentThread() == target->thread())
        target->abortAllAndClearCache();
    else
        QMetaObject::invokeMethod(target, &NetworkAccessManager::abortAllAndClearCache, Qt::QueuedConnection);
}
