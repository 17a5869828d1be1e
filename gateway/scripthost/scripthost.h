#pragma once

#include "package/packagevalidator.h"

#include <functional>
#include <memory>
#include <string>

// What the upgrade needs of the host that runs a package's script for one device. The machine
// makes one host per device, installs its callbacks, then starts it.
class IScriptHost {
public:
    using CompleteCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::string& text)>;
    using UpdateCallback = std::function<void(const std::string& text, unsigned percent)>;
    // Called on the script's own thread; its result goes back to the script.
    using WaitForAllCallback = std::function<bool(int seconds)>;

    virtual ~IScriptHost() = default;
    virtual IScriptHost& OnComplete(CompleteCallback callback) = 0;
    virtual IScriptHost& OnError(ErrorCallback callback) = 0;
    virtual IScriptHost& OnUpdate(UpdateCallback callback) = 0;
    virtual IScriptHost& OnWaitForAll(WaitForAllCallback callback) = 0;
    // Starts the script on the host's own thread. After a start, every run ends with OnComplete
    // (also after OnError). False when it could not start (its file unreadable): then no callback
    // follows at all and the caller ends the device itself.
    virtual bool ExecuteScript(const std::string& scriptPath, const std::string& deviceId,
                               const PackageManifest& manifest, bool resuming) = 0;
};

using ScriptHostFactory = std::function<std::shared_ptr<IScriptHost>()>;

// The hosts every later upgrade makes; an empty factory restores the built-in one, ScriptVM.
void SetScriptHostFactory(ScriptHostFactory factory);
std::shared_ptr<IScriptHost> MakeScriptHost();
