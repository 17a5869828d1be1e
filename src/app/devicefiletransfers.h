#pragma once

#include "files/SaveLoadCoordinator/devicesavecoordinator.h"

#include <mutex>

class veyraInterface;

// The model client's facade as the device save coordinator's devices and transfers. Made by the
// application; the facade is set at start-up and taken away before it goes at shut-down, so a
// pass on the autosave worker never reaches a facade that is gone.
// Threads: any thread; the facade pointer is guarded by this object's mutex.
class DeviceFileTransfers : public IDeviceFileTransfers {
public:
    void SetFacade(veyraInterface* facade);

    std::vector<std::string> SaveTargets() override;
    std::vector<std::string> ConnectedDevices() override;
    void SetStorageRoot(const std::string& folder) override;
    bool GetFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) override;
    bool PutFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) override;

private:
    std::mutex lock;
    veyraInterface* facade = nullptr;
};
