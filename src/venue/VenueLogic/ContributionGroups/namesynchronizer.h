#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class ParameterService;

// Follows the names of venue groups: one subscription to a group's "name" parameter in the venue
// model per path, and on each change the owner's callback with the group id bound to that path and
// the new text. Owned by its service (the contribution groups, the EQ bands), one instance each.
// Threads: no lock. The owner's calls and the name-change callbacks (delivered by the parameter
// service) must come from one thread, the message-processing thread.
class NameSynchronizer {
public:
    using NameChangedCallback = std::function<void(const QString& groupId, const QString& newName)>;

    // The subscriptions are made through `parameterService`, which outlives the synchronizer.
    NameSynchronizer(ParameterService& parameterService, NameChangedCallback callback);
    ~NameSynchronizer();
    NameSynchronizer(const NameSynchronizer&) = delete;
    NameSynchronizer& operator=(const NameSynchronizer&) = delete;

    // Subscribes the venue path once; the first group id bound to a path stays bound.
    void SubscribeToGroup(const QString& groupId, const QString& namePath);
    // Drops the path's subscription; a failed unsubscription keeps the entry for a later retry.
    void UnsubscribeFromGroup(const QString& namePath);
    // Drops every subscription; the table is empty afterwards, whatever the results.
    void UnsubscribeAll();

    bool IsSubscribed(const QString& namePath) const;
    std::size_t SubscriptionCount() const { return subscriptions.size(); }

private:
    std::unordered_map<std::string, std::string> subscriptions; // venue path -> subscription handle
    // Shared with the subscriptions' callbacks only weakly: a subscription that outlives the
    // synchronizer (its unsubscription failed) calls nothing.
    std::shared_ptr<NameChangedCallback> nameChanged;
    ParameterService& parameterService;
};
