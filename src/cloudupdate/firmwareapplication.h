#pragma once

#include <QString>

#include <string>
#include <vector>

// One firmware application's reports, device by device: each listed device ends with its
// "Success" or its error, and the application ends once every one of them has ended; only then
// is its end pushed: "Success" when every device succeeded, else one failure per failed device,
// naming it. A report that names no listed device (or an application without a list) ends the
// application as it comes. Turns each report into the pushes it makes. Owned by the firmware
// applier. Threads: the control API's processing thread only.
class FirmwareApplication {
public:
    // One APPLY_FIRMWARE push.
    struct Push {
        QString progress;
        QString status;
        bool complete = false;
        bool failed = false;
        QString message;
        QString deviceId;
    };

    // The devices of the request, each once, in request order.
    explicit FirmwareApplication(const std::vector<std::string>& guids);

    // The pushes one progress report makes (none, one, or the end).
    std::vector<Push> Take(const QString& report);
    // The end of an aborted application.
    Push Abort();
    bool Ended() const { return ended; }

private:
    struct Device {
        QString id;
        bool ended = false;
        bool failed = false;
        QString status;
        QString error;
    };
    Device* Find(const QString& deviceId);
    std::vector<Push> EndIfAllEnded();
    std::vector<Push> End(Push push);

    std::vector<Device> devices;
    bool ended = false;
};
