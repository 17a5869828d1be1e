#include "deferredreply.h"

#include "client.h"
#include "clientmanager.h"
#include "nimbrelcontroller.h"

bool DeferredReply::Send(const HandlerResponse& response) const
{
    const std::shared_ptr<Client> client = clients->GetClient(info.connectionId);
    if (!client)
        return false;
    client->SendData(NimbrelController::Envelope(info, response));
    return true;
}
