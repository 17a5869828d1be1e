#pragma once
// The meter paths of the simulated loudspeaker model, for the benches that subscribe or poll them.

#include "devicesim/simulateddevice.h"
#include "devicesim/simulator.h"
#include "testsupport/tempfolder.h"

#include <string>
#include <vector>

// Read from a one-device simulator started in this process and stopped again; empty when it
// cannot start.
inline std::vector<std::string> SimulatedMeterPaths()
{
    TestSupport::TempFolder folder;
    DeviceSim::Options options;
    options.count = 1;
    options.requestPort = 0;
    options.workFolder = (folder / "one").string();
    DeviceSim::Simulator one(options);
    std::string error;
    if (!one.Start(error))
        return {};
    std::vector<std::string> paths = one.Device(0)->Storage().MeterPaths();
    one.Stop();
    return paths;
}
