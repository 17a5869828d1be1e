#pragma once

#include <QString>

#include <functional>
#include <string>

class QObject;

// The start-up order of the control API's topic handlers and of the venue services they lean on,
// kept in one place: "PARAMETER", "VEYRA", "DEVICE_DISCOVERY", the EQ band allocation, the venue
// schema, the capability library, the action-group controller with its neighbours, "ACTION_GROUP",
// "QNLOG", "SYNC", the EQ system coordinator and "VENUE_STRUCTURE"; "CLOUD_UPDATER" last. Stops
// them in the order shut-down needs. Main thread, before the control API server starts and after
// it has stopped.
class BackendServices {
public:
    // The capability library the program ships, as the device capability store and the venue read
    // it.
    static constexpr const char* CapabilityLibraryResource = ":/device-definitions/capability-library.json";

    // The venue services that take their collaborators in their constructors, built once over the
    // control API server's model slot and installed as their GetInstance, ahead of anything that
    // asks for them (the file side, the topic handlers). Again: nothing new.
    static void BuildVenueServices();

    // Everything from "PARAMETER" to "VENUE_STRUCTURE", in order. The data folder holds the
    // definition files copied at start; timerParent owns the (never started) EQ summary timer.
    static void StartTopicsAndVenue(const QString& appDataPath, QObject* timerParent);

    // "CLOUD_UPDATER", after "VENUE_STRUCTURE": the firmware upgrades go through the model facade.
    static void StartCloudUpdater(const QString& appDataPath, std::function<void(int kind, bool disable)> sleepControl,
                                  const QString& cloudInfoEndpoint, const std::string& firmwarePublicKey);

    // After the control API server has stopped: the action groups unsubscribe their bindings
    // (while the model client can still hear it). Then, once the model facade is gone,
    // StopVenue empties the venue's objects (they hold each other) and stops the controller.
    static void RemoveActionGroups();
    static void StopVenue();
};
