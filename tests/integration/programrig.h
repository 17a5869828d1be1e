#pragma once
// What the tests of a file that start the program share: simulated loudspeakers on loopback, the
// program's environment pointing it at them, the program (and its web engine's processes) and one
// headless browser. Made once for a whole file; `problem` says what did not start.

#include "headlesschromium.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "devicesim/simulator.h"

#include "testsupport/tempfolder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PageTest {

struct ProgramRig {
    // `guidSeed` chooses the loudspeakers' ids (device i's derives from seed + i).
    ProgramRig(const char* folderName, int deviceCount, std::uint64_t guidSeed = 1) : folder(folderName)
    {
        DeviceSim::Options options;
        options.count = deviceCount;
        options.guidSeed = guidSeed;
        options.workFolder = (folder / "devices").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        if (simulator->Start(error))
            devices = simulator->Devices();
        else
            problem = QString::fromStdString("the simulator did not start: " + error);
        environment = EntriesWithDevices(ProgramEnvironment(folder.Path()), devices);
        browserStarted = problem.isEmpty() && browser.Start(problem);
    }

    TestSupport::TempFolder folder;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::vector<std::string> environment;
    SpawnedGroup program; // the program and its web engine's processes
    HeadlessChromium browser;
    bool browserStarted = false;
    QString problem;
};

} // namespace PageTest
