#pragma once

// What the control API server calls of the cloud update's network access manager when it stops.
// Main thread.
class INetworkAccessManager {
public:
    virtual ~INetworkAccessManager() = default;
    // Aborts running downloads and clears the connection cache.
    virtual void abortAllAndClearCache() = 0;
};
