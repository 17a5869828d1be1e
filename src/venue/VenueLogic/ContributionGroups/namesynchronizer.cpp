/*
 * Keeps subscriptions at the parameter service for venue paths and passes each new text to one
 * callback, together with the group id given when the path was subscribed. The table from path to
 * handle is the only record of what is subscribed: an entry is added once the service has returned
 * a handle, and both ways of unsubscribing take the handle from there. The callback sits behind a
 * shared pointer that the subscriptions hold weakly, so releasing it in the destructor silences
 * whatever is still subscribed.
 */
#include "VenueLogic/ContributionGroups/namesynchronizer.h"

#include "VenueDataModel/venuemodelid.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <utility>

// The venue services log without an area.
#define NAMESYNC_LOG(Level, callerName, message)                                                                       \
    ::TavrinShared::HLogger::Level((message), "", std::string(), (callerName), __LINE__, __FILE__)

NameSynchronizer::NameSynchronizer(ParameterService& parameterService, NameChangedCallback callback)
    : nameChanged(std::make_shared<NameChangedCallback>(std::move(callback))),
      parameterService(parameterService)
{
    NAMESYNC_LOG(Debug, "NameSynchronizer::NameSynchronizer",
                 "NameSync: Initialized with ParameterService callback-based subscriptions");
}

NameSynchronizer::~NameSynchronizer()
{
    // Unsubscribing comes first, while the table still has the handles. The reset then makes every
    // later lock of the weak pointer fail.
    UnsubscribeAll();
    nameChanged.reset();
}

void NameSynchronizer::SubscribeToGroup(const QString& groupId, const QString& namePath)
{
    static const char* const function = "NameSynchronizer::SubscribeToGroup";
    const std::string path = namePath.toStdString();
    // The path alone decides: after subscribing (g1, p), a call with (g2, p) returns here and
    // changes at p are still reported for g1. To bind another group, unsubscribe the path first.
    if (subscriptions.count(path)) {
        NAMESYNC_LOG(Debug, function, FormatLogMessage("NameSync: Already subscribed to {}", path));
        return;
    }
    // The subscription's callback holds the group id it was made for; the parameter service owns it.
    auto callback = [owner = std::weak_ptr<NameChangedCallback>(nameChanged), groupId](const std::string&,
                                                                                       const std::string& value) {
        // The lock keeps the function alive for the length of the call, even if the synchronizer
        // releases it meanwhile.
        if (const auto changed = owner.lock())
            (*changed)(groupId, QString::fromStdString(value));
    };
    const std::string handle = parameterService.SubscribeParameter(VenueModelId, path, "string", std::move(callback));
    // An empty handle means failure. Nothing is stored, so IsSubscribed stays false and a later
    // call for the same path tries again.
    if (handle.empty()) {
        NAMESYNC_LOG(Warning, function,
                     FormatLogMessage("NameSync: Failed to subscribe to name parameter at {}", path));
        return;
    }
    subscriptions.emplace(path, handle);
    NAMESYNC_LOG(Debug, function,
                 FormatLogMessage("NameSync: Successfully subscribed to name changes for group {} at path {}",
                                  groupId.toStdString(), path));
}

void NameSynchronizer::UnsubscribeFromGroup(const QString& namePath)
{
    static const char* const function = "NameSynchronizer::UnsubscribeFromGroup";
    const std::string path = namePath.toStdString();
    const auto found = subscriptions.find(path);
    if (found == subscriptions.end())
        return;
    if (!parameterService.UnsubscribeParameter(found->second)) {
        NAMESYNC_LOG(Warning, function, FormatLogMessage("NameSync: Failed to unsubscribe from {}", path));
        return;
    }
    NAMESYNC_LOG(Debug, function, FormatLogMessage("NameSync: Unsubscribed from name changes at {}", path));
    subscriptions.erase(found);
}

void NameSynchronizer::UnsubscribeAll()
{
    // Calls the service directly, since UnsubscribeFromGroup would erase entries from the table
    // this loop is walking.
    for (const auto& [path, handle] : subscriptions) {
        parameterService.UnsubscribeParameter(handle);
        NAMESYNC_LOG(Debug, "NameSynchronizer::UnsubscribeAll",
                     FormatLogMessage("NameSync: Unsubscribed from {}", path));
    }
    subscriptions.clear();
}

bool NameSynchronizer::IsSubscribed(const QString& namePath) const
{
    return subscriptions.count(namePath.toStdString()) != 0;
}
