#pragma once

#include "messages/message.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace Quenta {

// Base of the polled-subscription messages: a subscription name, its value format and its
// targets (paths asked for, and in replies the accepted targets or their current values).
// Owned by one thread at a time.
class SubscribePollWorker : public Message {
public:
    ~SubscribePollWorker() override;

    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    void AddTargets(const std::vector<std::string>& targets);
    void AddTarget(const Json::Value& target);
    void AddReplyTarget(const Json::Value& target);
    void GetReplyTargets(Json::Value& out) const { out = replyTargets; }
    const Json::Value& ReplyTargets() const { return replyTargets; }
    const Json::Value& GetTargets() const { return targets; }

protected:
    SubscribePollWorker();

    Json::Value targets;
    Json::Value replyTargets;

private:
    bool Refuse(const char* code, const std::string& label, const std::string& text, const std::string& body,
                std::string& error) const;
};

// "subscribepoll": names a group of targets once, to be polled by name. Owned by one thread
// at a time.
class SubscribePoll : public MessageOf<SubscribePoll, SubscribePollWorker> {
public:
    SubscribePoll();
    ~SubscribePoll() override;
    const char* CommandName() const override { return "subscribepoll"; }
};

// "unsubscribepoll": ends a polled subscription. Owned by one thread at a time.
// Carries only the name, or a reply's error.
class UnsubscribePoll : public MessageOf<UnsubscribePoll, SubscribePollWorker> {
public:
    UnsubscribePoll();
    ~UnsubscribePoll() override;
    const char* CommandName() const override { return "unsubscribepoll"; }
};

// "poll": asks for the current values of a polled subscription; the reply carries them.
// Owned by one thread at a time.
class PollSubscription : public MessageOf<PollSubscription, SubscribePollWorker> {
public:
    PollSubscription();
    ~PollSubscription() override;
    const char* CommandName() const override { return "poll"; }
};

} // namespace Quenta
