#include "cloudoperation.h"

#include <QNetworkReply>

void CloudOperation::Disconnect()
{
    for (auto& connection : connections)
        QObject::disconnect(connection);
    connections.clear();
}

void CloudOperation::DropReply()
{
    if (!reply)
        return;
    QNetworkReply* r = reply;
    reply = nullptr;
    r->abort();
    r->deleteLater();
}
