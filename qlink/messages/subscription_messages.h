#pragma once

#include "messages/multi_set_get_worker.h"

namespace Quenta {

// "subscribe": the paths (and formats) whose changes a client wants published to it.
class Subscribe : public MultiSetGetWorker {
public:
    Subscribe();
    Subscribe(const Subscribe&) = default;
    Subscribe(Subscribe&&) noexcept = default;
    Subscribe& operator=(const Subscribe&) = default;
    Subscribe& operator=(Subscribe&&) noexcept = default;
    ~Subscribe() override;

    const char* CommandName() const override { return "subscribe"; }

protected:
    std::unique_ptr<MultiSetGetWorker> Factory() const override;
};

// "unsubscribe": the paths to stop following; no entries means all of them.
class Unsubscribe : public MultiSetGetWorker {
public:
    Unsubscribe();
    ~Unsubscribe() override;

    const char* CommandName() const override { return "unsubscribe"; }

protected:
    std::unique_ptr<MultiSetGetWorker> Factory() const override;
};

// "publish": the changed values of subscribed paths, sent by the device; its reply is bare.
class MultiPublishValue : public MultiSetGetWorker {
public:
    explicit MultiPublishValue(bool constructionFlag = true);
    ~MultiPublishValue() override;

    const char* CommandName() const override { return "publish"; }

protected:
    std::unique_ptr<MultiSetGetWorker> Factory() const override;
};

} // namespace Quenta
