#pragma once

// Stops the object model's devices from treating the program as connected, before a venue closes:
// every connected device's app-connection watchdog is switched off; pairings and online flags
// stay. One per process, living until exit, owning nothing. Called on the thread that processes
// control API requests; it takes no lock of its own (the model interface serialises its work).
class VeyraSyncService {
public:
    static VeyraSyncService& GetInstance();

    // Lets no standard exception escape: a failure is one warning, and the caller carries on.
    void GoOfflineCleanupAll();

private:
    VeyraSyncService() = default;
};
