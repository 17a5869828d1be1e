#pragma once

#include <memory>

class IModelInterface;

// Stops the object model's devices from treating the program as connected, before a venue closes:
// every connected device's app-connection watchdog is switched off; pairings and online flags
// stay. The program's one is built and installed by the start-up wiring and lives until exit. Called on the thread that processes
// control API requests; it takes no lock of its own (the model interface serialises its work).
class VeyraSyncService {
public:
    static VeyraSyncService& GetInstance();
    static void Install(VeyraSyncService& instance);

    // `modelSlot`: the devices it takes offline (the control API server's model slot).
    explicit VeyraSyncService(std::unique_ptr<IModelInterface>& modelSlot) : modelSlot(modelSlot) {}
    VeyraSyncService(const VeyraSyncService&) = delete;
    VeyraSyncService& operator=(const VeyraSyncService&) = delete;

    // Lets no standard exception escape: a failure is one warning, and the caller carries on.
    void GoOfflineCleanupAll();

private:
    std::unique_ptr<IModelInterface>& modelSlot;
};
