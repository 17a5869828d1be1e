// devicesim: simulated loudspeakers on loopback until SIGINT or SIGTERM. One line per device
// on standard output ("name address port guid"), then "ready".

#include "devicesim/simulator.h"

#include "qlink/log/quenta_log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int)
{
    stopRequested = 1;
}

void Usage()
{
    std::cerr
        << "usage: devicesim [--count N] [--base-address 127.0.0.x] [--port P] [--family Odalin]\n"
           "                 [--model T4] [--guid-seed S] [--first-index N] [--meter-rate HZ] [--work-folder DIR]\n"
           "                 [--verification-code TEXT] [--drop-replies F] [--delay-replies F]\n"
           "                 [--delay-ms MS] [--close-connections F] [--malformed-lines F]\n"
           "                 [--log-level 0..6] [--request-port P (0: none)]\n"
           "                 [--firmware-version 1.2.3] [--offline-ms MS] [--class-name NAME]\n"
           "                 [--silent-links 0|1]\n"
           "Every address lies in 127.0.0.0/8; fractions F are 0..1 per request.\n";
}

bool ParseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool ParseUnsigned(const char* text, uint64_t max, uint64_t& out)
{
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > max)
        return false;
    out = value;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    DeviceSim::Options options;
    // The library's log shares standard output with the device list: errors only, unless asked.
    uint64_t logLevel = Quenta::LogLevel::Error;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            Usage();
            return 0;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const char* value = argv[++i];
        uint64_t number = 0;
        double fraction = 0;
        bool ok = true;
        if (name == "--count") {
            ok = ParseUnsigned(value, DeviceSim::Options::kMaxCount, number);
            options.count = static_cast<int>(number);
        } else if (name == "--base-address") {
            options.baseAddress = value;
        } else if (name == "--port") {
            ok = ParseUnsigned(value, 65535, number);
            options.port = static_cast<uint16_t>(number);
        } else if (name == "--request-port") {
            ok = ParseUnsigned(value, 65535, number);
            options.requestPort = static_cast<uint16_t>(number);
        } else if (name == "--family") {
            options.family = value;
        } else if (name == "--model") {
            options.model = value;
        } else if (name == "--guid-seed") {
            ok = ParseUnsigned(value, UINT64_MAX, number);
            options.guidSeed = number;
        } else if (name == "--first-index") {
            ok = ParseUnsigned(value, DeviceSim::Options::kMaxFirstIndex, number);
            options.firstIndex = static_cast<int>(number);
        } else if (name == "--meter-rate") {
            ok = ParseNumber(value, options.meterRateHz);
        } else if (name == "--work-folder") {
            options.workFolder = value;
        } else if (name == "--verification-code") {
            options.verificationCode = value;
        } else if (name == "--drop-replies") {
            ok = ParseNumber(value, fraction);
            options.faults.dropReply = fraction;
        } else if (name == "--delay-replies") {
            ok = ParseNumber(value, fraction);
            options.faults.delayReply = fraction;
        } else if (name == "--delay-ms") {
            ok = ParseUnsigned(value, DeviceSim::Faults::kMaxDelayMs, number);
            options.faults.delayMs = static_cast<unsigned>(number);
        } else if (name == "--close-connections") {
            ok = ParseNumber(value, fraction);
            options.faults.closeConnection = fraction;
        } else if (name == "--malformed-lines") {
            ok = ParseNumber(value, fraction);
            options.faults.malformedLine = fraction;
        } else if (name == "--silent-links") {
            // Disco answered, connections accepted, and then not a byte on them.
            ok = ParseUnsigned(value, 1, number);
            options.faults.silentLinks = number == 1;
        } else if (name == "--firmware-version") {
            // A version text: digits and dots, as devices report it.
            options.firmwareVersion = value;
            ok = !options.firmwareVersion.empty() && options.firmwareVersion.size() <= 64 &&
                 options.firmwareVersion.find_first_not_of("0123456789.") == std::string::npos;
        } else if (name == "--class-name") {
            options.className = value;
            ok = !options.className.empty(); // its form is checked with the other options
        } else if (name == "--offline-ms") {
            ok = ParseUnsigned(value, DeviceSim::Options::kMaxOfflineMs, number);
            options.firmwareOfflineMs = static_cast<unsigned>(number);
        } else if (name == "--log-level") {
            ok = ParseUnsigned(value, Quenta::LogLevel::Trace, logLevel);
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "devicesim: bad option " << name << " " << value << "\n";
            Usage();
            return 2;
        }
    }

    std::string error;
    if (!DeviceSim::Simulator::Check(options, error)) {
        std::cerr << "devicesim: " << error << "\n";
        return 2;
    }
    Quenta::QuentaLog::Instance().SetLevel(logLevel);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    DeviceSim::Simulator simulator(options);
    if (!simulator.Start(error)) {
        std::cerr << "devicesim: " << error << "\n";
        return 1;
    }
    for (const DeviceSim::DeviceInfo& device : simulator.Devices())
        std::cout << device.name << " " << device.address << " " << device.port << " " << device.guid << "\n";
    std::cout << "ready" << std::endl;
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    simulator.Stop();
    return 0;
}
