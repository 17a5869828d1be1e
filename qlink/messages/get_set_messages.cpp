#include "messages/get_set_messages.h"

#include "messages/message_factory.h"

namespace Quenta {

MultiGetValue::MultiGetValue(bool constructionFlag) : MultiSetGetWorker(constructionFlag) {}

MultiGetValue::~MultiGetValue() = default;

std::unique_ptr<MultiSetGetWorker> MultiGetValue::Factory() const
{
    return std::make_unique<MultiGetValue>(true);
}

MultiSetValue::MultiSetValue(bool constructionFlag) : MultiSetGetWorker(constructionFlag) {}

MultiSetValue::~MultiSetValue() = default;

std::unique_ptr<MultiSetGetWorker> MultiSetValue::Factory() const
{
    return std::make_unique<MultiSetValue>(true);
}

QLINK_REGISTER_MESSAGE("get", MultiGetValue);
QLINK_REGISTER_MESSAGE("set", MultiSetValue);

} // namespace Quenta
