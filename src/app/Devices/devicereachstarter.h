#pragma once

#include "Devices/discoverytargets.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QObject;
class QTimer;
class veyraInterface;

// Starts the device reach of the settings on every start of the protocol driver: the device
// listener on the model facade and directed discovery to the listed targets, asked at once and
// then every two seconds so that devices that come later or restart are found too. The settings
// are read, and a free port for the listener chosen, at the first start only: a restarted driver
// listens where the devices were told to answer. Main thread (the driver's start signal is taken
// there); the requests themselves run on the driver's thread.
class DeviceReachStarter {
public:
    static constexpr int DirectedDiscoveryIntervalMs = 2000;

    // What the settings asked for, once checked.
    struct Plan {
        bool usable = false; // the settings were given and accepted
        DeviceReach::Endpoint listener;
        std::vector<DeviceReach::Endpoint> targets;
        std::string network; // the interface that holds the listener's address
        QString error;       // why the settings were refused, or why the targets were dropped
    };

    // The plan of the two settings' texts. Without a listener there is nothing to do (not usable,
    // no error). A listener port of 0 becomes a free port on its address; targets whose listener
    // address no network interface holds are dropped (the listener alone is kept).
    static Plan MakePlan(const QString& listenerText, const QString& targetsText);

    // The timer of the repeated requests is made once, as a Qt child of timerParent.
    explicit DeviceReachStarter(QObject* timerParent);
    ~DeviceReachStarter();
    DeviceReachStarter(const DeviceReachStarter&) = delete;
    DeviceReachStarter& operator=(const DeviceReachStarter&) = delete;

    // One driver start: the plan from the environment's settings at the first call, then the
    // listener and the requests on the facade's fresh driver.
    void Start(veyraInterface& facade);
    // Ends the repeated requests (shut-down).
    void Stop();

private:
    QObject* const timerParent;
    std::unique_ptr<Plan> plan;
    QTimer* timer = nullptr; // a Qt child of timerParent
};
