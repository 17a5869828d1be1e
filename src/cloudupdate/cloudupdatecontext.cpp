#include "cloudupdatecontext.h"

#include "networkaccessmanager.h"

#include "controlapi/client.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"
#include "controlapi/subject_info/subjectinfo.h"

#include <QNetworkReply>

namespace {

constexpr auto TagAttribute = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 26);

} // namespace

NetworkAccessManager* CloudUpdateContext::Network() const
{
    return networkAccess ? networkAccess : NetworkAccessManager::instance();
}

void CloudUpdateContext::RegisterRequester(SubjectInfo& subject, const MessageInfo& info) const
{
    if (!clientManager)
        return;
    if (std::shared_ptr<Client> client = clientManager->GetClient(info.connectionId))
        subject.RegisterObserver(info.connectionId, client);
}

void CloudUpdateContext::Sleep(int kind, bool disable) const
{
    if (sleepControl)
        sleepControl(kind, disable);
}

QNetworkRequest CloudUpdateContext::Tag(QNetworkRequest request, quint64 tag) const
{
    request.setAttribute(TagAttribute, tag);
    return request;
}

bool CloudUpdateContext::Tagged(QNetworkReply* reply, quint64 tag)
{
    return reply && reply->request().attribute(TagAttribute).toULongLong() == tag;
}

void CloudUpdateContext::Post(std::function<void()> task) const
{
    if (server)
        server->PostToProcessingThread(std::move(task));
}

bool CloudUpdateContext::BoundedField(QString& out, const QJsonObject& data, const QString& key, int limit)
{
    return handler_utils::GetStringField(out, data, key) && out.size() <= limit;
}
