#pragma once

#include "messages/message.h"

#include <string>

namespace Quenta {

// The driver's own form of the folder words "cd", "ls" and "rls", used while the message
// factory holds no class of their own: a request carries "path"; a reply's body (a listing
// array or an object) is kept only as the raw line. Owned by one thread at a time.
class FolderMessage : public Message {
public:
    explicit FolderMessage(std::string word);
    const char* CommandName() const override { return word_.c_str(); }
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

protected:
    std::unique_ptr<Message> Instantiate() const override;

private:
    std::string word_;
};

} // namespace Quenta
