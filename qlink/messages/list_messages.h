#pragma once

#include "messages/message.h"
#include "messages/message_parameter.h"

#include <map>
#include <string>
#include <vector>

namespace Quenta {

// "list": what every received "list" line is read into; "command" names the list. Keeps the
// line's JSON text so that the list-command router can read it into the list's own class.
// Owned by one thread at a time.
class ListCommand : public MessageOf<ListCommand> {
public:
    ListCommand();
    const char* CommandName() const override { return "list"; }
    // With kept parameter text: the header, "@" for a reply, "list" and that text; else the base form.
    std::string ToNetworkFormat(bool request) const override;
    // "command" must be a non-empty string ("Missing list command name."); "error" is taken
    // when it is a string.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    const std::string& ParameterText() const { return parameterText; }

protected:
private:
    std::string parameterText;
};

// The "discovered" list: the endpoints a node knows, each a list of parameters. Answers
// "discovered" as its command name; on the wire it is a "list" line. Owned by one thread at a time.
class ListCommandDiscovered : public MessageOf<ListCommandDiscovered> {
public:
    // What one line may carry; past it the line is refused.
    static constexpr size_t kMaxEndpoints = 4096;

    ListCommandDiscovered();
    const char* CommandName() const override { return "discovered"; }
    // {"command":"discovered","endpoints":[{…},…]}: "port" a JSON number, the rest strings.
    std::string ToNetworkFormat(bool request) const override;
    // A reply's "endpoints" must be an array ("endpoints is not array"); members that are no
    // parameter of the class, or that have no text form, are dropped.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    std::vector<std::vector<MessageParameter>> endpoints;
};

// The "publishers" list: every subscribed path with its formats. Owned by one thread at a time.
class ListPublishers : public MessageOf<ListPublishers> {
public:
    // What one line may carry; past it the line is refused.
    static constexpr size_t kMaxPaths = 16384;

    ListPublishers();
    const char* CommandName() const override { return "list"; }
    // {"command":"publishers", path: format | [formats…], …}; a path without formats is "variant".
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    // Nothing for a null path; a null or empty format counts as "variant".
    void AddPublisher(const char* path, const char* format);

    std::map<std::string, std::vector<std::string>> publishers;
};

} // namespace Quenta
