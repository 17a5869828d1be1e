#pragma once

#include "client/veyraclient.h"
#include "impl/modelmutex.h"
#include "records/simdeviceinfo.h"

#include <memory>
#include <mutex>
#include <string>

namespace Veyra {

class LibContext;

// One simulated device: its device model client and its info. Shared by the implementation's
// registry and its timer thread; the last of them to let go destroys it.
// Threads: `client` is entered only under the implementation's model mutex (the destructor takes
// it as well); `info` only under its registry lock.
class xClient {
public:
    xClient(const std::string& guid, LibContext& context, const std::string& storageRoot, ModelMutex& modelMutex)
        : client(std::make_unique<veyraClient>(guid, context, storageRoot)),
          info(guid),
          modelMutex(modelMutex)
    {}
    ~xClient()
    {
        std::lock_guard<ModelMutex> lock(modelMutex);
        client.reset();
    }
    xClient(const xClient&) = delete;
    xClient& operator=(const xClient&) = delete;

    std::unique_ptr<veyraClient> client;
    CSimDeviceInfo info;
    // Set when the device leaves the registry, under the model mutex: a timer step that still
    // holds the record must not store its presets again into a folder that is being removed.
    bool detached = false;

private:
    ModelMutex& modelMutex;
};

} // namespace Veyra
