#pragma once

#include "messages/multi_set_get_worker.h"

namespace Quenta {

// "get": asks for (request) or carries (reply) parameter values. Owned by one thread at a time.
class MultiGetValue : public MultiSetGetWorker {
public:
    // The flag is kept and copied; nothing depends on it.
    explicit MultiGetValue(bool constructionFlag = true);
    MultiGetValue(const MultiGetValue&) = default;
    MultiGetValue(MultiGetValue&&) noexcept = default;
    MultiGetValue& operator=(const MultiGetValue&) = default;
    MultiGetValue& operator=(MultiGetValue&&) noexcept = default;
    ~MultiGetValue() override;

    const char* CommandName() const override { return "get"; }

protected:
    std::unique_ptr<MultiSetGetWorker> Factory() const override;
};

// "set": carries the values to write (request) and their outcome (reply).
class MultiSetValue : public MultiSetGetWorker {
public:
    explicit MultiSetValue(bool constructionFlag = true);
    MultiSetValue(const MultiSetValue&) = default;
    MultiSetValue(MultiSetValue&&) noexcept = default;
    MultiSetValue& operator=(const MultiSetValue&) = default;
    MultiSetValue& operator=(MultiSetValue&&) noexcept = default;
    ~MultiSetValue() override;

    const char* CommandName() const override { return "set"; }

protected:
    std::unique_ptr<MultiSetGetWorker> Factory() const override;
};

} // namespace Quenta
