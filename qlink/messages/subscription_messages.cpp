#include "messages/subscription_messages.h"

#include "messages/message_factory.h"

namespace Quenta {

Subscribe::Subscribe() : MultiSetGetWorker(false) {}

Subscribe::~Subscribe() = default;

std::unique_ptr<MultiSetGetWorker> Subscribe::Factory() const
{
    return std::make_unique<Subscribe>();
}

Unsubscribe::Unsubscribe() : MultiSetGetWorker(false) {}

Unsubscribe::~Unsubscribe() = default;

std::unique_ptr<MultiSetGetWorker> Unsubscribe::Factory() const
{
    return std::make_unique<Unsubscribe>();
}

MultiPublishValue::MultiPublishValue(bool constructionFlag) : MultiSetGetWorker(constructionFlag) {}

MultiPublishValue::~MultiPublishValue() = default;

std::unique_ptr<MultiSetGetWorker> MultiPublishValue::Factory() const
{
    return std::make_unique<MultiPublishValue>(true);
}

QLINK_REGISTER_MESSAGE("subscribe", Subscribe);
QLINK_REGISTER_MESSAGE("unsubscribe", Unsubscribe);
QLINK_REGISTER_MESSAGE("publish", MultiPublishValue);

} // namespace Quenta
