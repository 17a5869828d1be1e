#pragma once

#include "console/quentaconsole.h"

#include <memory>
#include <string>

namespace Veyra {

class ModelRoot;
class ParameterBase;

// Resolves the device-control protocol's "/"-separated parameter paths into the parameters of
// one device model, through a protocol console of its own. Owned by its user (the root while it
// finishes, a parameter preset); must not outlive the device; the model's thread only.
class QuentaPathUtils {
public:
    // The root must belong to a device, whose model interface serves the console;
    // VeyraException "Device not found" otherwise.
    explicit QuentaPathUtils(ModelRoot* root);
    virtual ~QuentaPathUtils();

    // The parameter the path names. std::bad_cast when the path names something other than a
    // parameter; the parse's ConsoleException (or model error) when it names nothing.
    ParameterBase* findParameter(const std::string& path);
    // 2 for a parameter path, 1 for an object path, 0 otherwise; never throws.
    int getPathKind(const std::string& path);

    QuentaConsole& getConsole() { return *console; }

private:
    ModelRoot* root;
    std::unique_ptr<QuentaConsole> console;
};

} // namespace Veyra
