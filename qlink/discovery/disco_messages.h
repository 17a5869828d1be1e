#pragma once
// The message classes only the discovery service builds: the goodbye and reboot words, and the
// parameter lists of the disco request.

#include "messages/message.h"

#include <memory>
#include <string>
#include <vector>

namespace Quenta {

// "goodbye": why a connection is about to end ("reason"). Owned by one thread at a time.
class Goodbye : public MessageOf<Goodbye> {
public:
    Goodbye();
    const char* CommandName() const override { return "goodbye"; }
};

// "reboot": asks the node with the MAC ("mac") to restart. Owned by one thread at a time.
class Reboot : public MessageOf<Reboot> {
public:
    Reboot();
    const char* CommandName() const override { return "reboot"; }
};

// "disco": the discovery request and reply. Owned by one thread at a time.
class Disco : public MessageOf<Disco> {
public:
    Disco();
    const char* CommandName() const override { return "disco"; }
    // The line form: a request lists the wanted names under "params" (and "replyport" as a
    // number); a reply carries one typed member per value.
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
    // The parameters a request asks for by default, in the order the request lists them.
    static const std::vector<Param>& RequestParameterNames();
};

} // namespace Quenta
