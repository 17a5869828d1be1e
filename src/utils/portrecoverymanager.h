#pragma once

#include <QObject>

// Tells the shell the control API's new port after the back end has moved it there; the shell's
// web view hands the port to the page. One process-wide instance without a parent (the shell's
// "portRecovery"), made on first use; it lives on the main thread, where the recovery emits.
class PortRecoveryManager : public QObject {
    Q_OBJECT
public:
    static PortRecoveryManager* instance();

signals:
    // The control API server now listens on port.
    void recoveryPortAvailable(int port);

private:
    PortRecoveryManager() = default;
};
