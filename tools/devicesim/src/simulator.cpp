/*
 * Brings up a row of loudspeaker simulations in one process, each with its own model, identity,
 * folder and loopback address. Start validates the options, prepares the state common to the
 * devices, then builds and starts them one after another; the first model is read from XML and the
 * later ones are loaded from a stream written from it. After that an optional thread steps the
 * meters and an optional relay hands broadcasts to the devices. Stop undoes this in reverse order
 * of dependence and also cleans up after a Start that failed halfway. The per-device calls look a
 * device up by index and forward to it.
 */
#include "simulator.h"

#include "filetransferjoin.h"
#include "networkrequests.h"
#include "simulateddevice.h"

#include "qlink/driver/quentadriver.h"
#include "qlink/services/event_subscription_service.h"
#include "veyra/presets/presetspo.h"
#include "veyra/presets/presetstorage.h"
#include "veyra/runtime/libcontext.h"
#include "veyra/values/modelstream.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace DeviceSim {

namespace {

// Advances the caller's state by a fixed odd step and returns a scrambled copy of it, so repeated
// calls on one state give a repeatable sequence. The sums and products wrap modulo 2^64 by design.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The class files of the family, in the order the capability library lists them.
std::vector<std::string> ClassFiles(const std::string& definitions)
{
    std::vector<std::string> files;
    for (const char* name :
         {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml", "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
          "OdalinDefinitionFiles/OdalinGroupEQ.xml", "OdalinDefinitionFiles/OdalinDelay.xml",
          "OdalinDefinitionFiles/OdalinGain.xml", "OdalinDefinitionFiles/OdalinAudio.xml",
          "OdalinDefinitionFiles/OdalinSpeaker.xml", "OdalinDefinitionFiles/OdalinSystem.xml",
          "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
        files.push_back(definitions + "/" + name);
    return files;
}

// Accepts 1 to 16 letters or digits. The name becomes part of the design file's path, so
// separators and dots must stay out, and its length must fit the name buffer in Start.
bool IsModelName(const std::string& model)
{
    if (model.empty() || model.size() > 16)
        return false;
    // The cast matters: isalnum has undefined behaviour for a negative char, which a non-ASCII
    // byte can be.
    for (char c : model)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

// State that lives from Start to Stop; a null pointer to it means the simulator is stopped.
// Devices hold a reference to modelLock and models are built on the context, so both must outlive
// the devices.
struct Simulator::Shared {
    std::unique_ptr<Veyra::LibContext> context;
    std::mutex modelLock;
    std::string workFolder;
    // Set when Start made a temporary folder itself; Stop deletes the folder in that case and
    // leaves a caller's folder alone.
    bool ownFolder = false;
    std::thread meters;
    // Guards stopMeters and pairs with meterWake; it does not protect the devices or their models.
    std::mutex meterMutex;
    std::condition_variable meterWake;
    bool stopMeters = false;
    // Remembers whether this simulator made the file-transfer registration, so that Stop does not
    // remove one that was there before.
    bool ownFileTransfer = false;
    // Atomic because MeterTicks reads it without the meter mutex while the meter thread writes it.
    std::atomic<uint64_t> ticks{0};
    BroadcastRelay relay;
    std::string relayError; // why broadcasts are not heard; empty when they are
};

Simulator::Simulator(Options options) : options(std::move(options)) {}

Simulator::~Simulator()
{
    Stop();
}

std::string Simulator::GuidFor(uint64_t seed, int index)
{
    // Neighbouring seeds start 0x100000001B3 apart, far more than the largest index, so their
    // index ranges do not run into each other.
    uint64_t state = seed * 0x100000001B3ull + static_cast<uint64_t>(index);
    const uint64_t a = SplitMix(state);
    const uint64_t b = SplitMix(state);
    char text[40];
    // The literal 4 is the version digit, and 0x8000 with the 0x3FFF mask forces the variant bits:
    // a top half-word of 0xFFFF becomes 0xBFFF. The text is 36 characters and a terminator, which
    // fits the buffer of 40.
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

// Stops at the first bad option and leaves its reason in the error; on success the error is not
// touched. It reads no files, so a well-formed model name can still lack a design, which Start
// finds out.
bool Simulator::Check(const Options& options, std::string& error)
{
    if (options.count < 1 || options.count > Options::kMaxCount) {
        error = "count must be 1.." + std::to_string(Options::kMaxCount);
        return false;
    }
    if (options.firstIndex < 0 || options.firstIndex > Options::kMaxFirstIndex) {
        error = "first index must be 0.." + std::to_string(Options::kMaxFirstIndex);
        return false;
    }
    boost::system::error_code bad;
    const auto base = boost::asio::ip::make_address(options.baseAddress, bad);
    if (bad || !base.is_v4()) {
        error = "base address is not an IPv4 address: " + options.baseAddress;
        return false;
    }
    const uint32_t first = base.to_v4().to_uint();
    const uint64_t last = static_cast<uint64_t>(first) + static_cast<uint64_t>(options.count) - 1;
    // Loopback only, and no wrap into the network or broadcast forms of 127.0.0.0/8.
    if ((first >> 24) != 127 || (last >> 24) != 127 || (first & 0xFFFFFF) == 0 || (last & 0xFFFFFF) == 0xFFFFFF) {
        error = "every device address must lie inside 127.0.0.0/8";
        return false;
    }
    if (options.family != "Odalin") {
        error = "unknown family: " + options.family;
        return false;
    }
    if (!IsModelName(options.model)) {
        error = "bad model name: " + options.model;
        return false;
    }
    // Written as a negated range so that NaN, which fails each comparison, is refused too. The
    // same holds for the fault fractions below.
    if (!(options.meterRateHz >= 0 && options.meterRateHz <= 100)) {
        error = "meter rate must be 0..100 Hz";
        return false;
    }
    if (options.verificationCode.size() > Options::kMaxCodeLength) {
        error = "verification code longer than " + std::to_string(Options::kMaxCodeLength);
        return false;
    }
    // Dotted words, as class names are written.
    if (options.className.size() > Options::kMaxClassNameLength ||
        options.className.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
            std::string::npos) {
        error = "bad class name: " + options.className;
        return false;
    }
    const Faults& f = options.faults;
    for (double p : {f.dropReply, f.delayReply, f.closeConnection, f.malformedLine})
        if (!(p >= 0 && p <= 1)) {
            error = "fault fractions must be 0..1";
            return false;
        }
    if (f.delayMs > Faults::kMaxDelayMs) {
        error = "delay must be at most " + std::to_string(Faults::kMaxDelayMs) + " ms";
        return false;
    }
    return true;
}

// Refusals before the shared state is made have nothing to undo. From the device loop on, a
// failure goes through Stop, which takes down what has been built so far.
bool Simulator::Start(std::string& error)
{
    if (IsRunning()) {
        error = "already running";
        return false;
    }
    if (!Check(options, error))
        return false;
    const std::string resources = options.resourcesDir.empty() ? DEVICESIM_RESOURCES_DIR : options.resourcesDir;
    const std::string definitions = resources + "/DefinitionFiles";
    const std::string design = definitions + "/OdalinDesignFiles/OdalinDesign_" + options.model + ".xml";
    std::error_code fileError;
    if (!std::filesystem::is_regular_file(design, fileError)) {
        error = "no design file for model " + options.model + ": " + design;
        return false;
    }

    shared = std::make_shared<Shared>();
    shared->ownFileTransfer = FileTransferJoin::RegisterIfNone();
    // The nodes answer "subscribeevent"; the registration is the library's own, named here so
    // that a static link keeps it.
    if (!Quenta::DriverServiceFactories::GetEventSubscription())
        Quenta::EventSubscriptionService::Register();
    if (options.workFolder.empty()) {
        // mkdtemp replaces the six X characters in place, so the string must be writable and holds
        // the real folder path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path(fileError) / "devicesim-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            error = "cannot make a work folder";
            shared.reset();
            return false;
        }
        shared->workFolder = pattern;
        shared->ownFolder = true;
    } else {
        shared->workFolder = options.workFolder;
        std::filesystem::create_directories(shared->workFolder, fileError);
    }
    // The devices' event database lies in the work folder, never where the simulator was started.
    shared->context = std::make_unique<Veyra::LibContext>(shared->workFolder);
    shared->context->initialise();
    // A device's presets object is the model's own (the model client keeps presets elsewhere).
    Veyra::registerPresetCreators(shared->context.get());

    // The throwing form of make_address is enough here, since Check has already parsed the same
    // text.
    const uint32_t first = boost::asio::ip::make_address(options.baseAddress).to_v4().to_uint();
    const std::string presetRoot = shared->workFolder + "/presets";
    std::unique_ptr<Veyra::MemoryStream> stream;
    std::string key;
    for (int i = 0; i < options.count; ++i) {
        DeviceInfo info;
        // Name and GUID follow the venue-wide index, the address follows the position in this
        // process. With a first index of 50, the first T4 is named T4-051 and still gets the base
        // address itself.
        const int index = options.firstIndex + i;
        info.guid = GuidFor(options.guidSeed, index);
        char name[64];
        std::snprintf(name, sizeof name, "%s-%03d", options.model.c_str(), index + 1);
        info.name = name;
        info.address = boost::asio::ip::address_v4(first + static_cast<uint32_t>(i)).to_string();
        info.port = options.port;
        info.folder = shared->workFolder + "/" + info.guid;
        info.mac = MacFor(info.guid);
        std::filesystem::create_directories(info.folder + "/files", fileError);

        auto model = std::make_unique<SimModel>(info.guid, *shared->context, presetRoot);
        bool loaded = false;
        {
            // From the second pass on, earlier devices are already running with I/O threads that
            // take this same lock, so loading and writing the identity must happen under it.
            std::lock_guard<std::mutex> lock(shared->modelLock);
            try {
                // A null stream marks the first device: it parses the design and class files and
                // then saves the model for the others to load. This must stay before the identity
                // is written below, or the first device's name and GUID would go into the saved
                // model.
                if (!stream) {
                    loaded = model->Load(info.name, design, ClassFiles(definitions), {}, {});
                    if (loaded) {
                        stream = std::make_unique<Veyra::MemoryStream>(100);
                        model->WriteModelToStream(*stream);
                    }
                } else {
                    stream->clear();
                    loaded = model->LoadFromStream(info.name, *stream, {}, {});
                }
            } catch (const std::exception& e) {
                error = std::string("model ") + options.model + ": " + e.what();
            }
            if (loaded) {
                // Each device keeps its presets in its own folder (its manager is made again over it,
                // which recalls the defaults: the identity is written after).
                if (auto* presets = dynamic_cast<Veyra::PresetsPO*>(model->FindObject("/Presets"))) {
                    presets->setPresetStorage(std::make_unique<Veyra::PresetStorage>(
                        info.folder + "/presets", info.folder + "/presets/ReadOnly"));
                    presets->initialisePass(0);
                }
                // Identity, as a device reports it of itself.
                model->SetParameter("/configuration/device/name", info.name, "string", true);
                model->SetParameter("/configuration/device/guid", info.guid, "string", true);
                model->SetParameter("/configuration/device/family", options.family, "string", true);
                model->TakeChanged();
            }
        }
        if (!loaded) {
            if (error.empty())
                error = "the model " + options.model + " did not load";
            Stop();
            return false;
        }
        auto device = std::make_unique<SimulatedDevice>(info, std::move(model), shared->modelLock);
        // The devices share the first one's key, which spares making a key each; each still
        // shows a certificate of its own naming its GUID, as a device's generated one does.
        std::string own;
        if (!key.empty() && !Quenta::MakeSelfSignedCertificate(key, info.guid, own)) {
            error = "no TLS certificate for " + info.guid;
            Stop();
            return false;
        }
        // The fault seed differs from device to device but repeats on every run: GUID seed 1 and
        // index 2 give 33.
        if (!device->Start(own, key, options, options.guidSeed * 31 + static_cast<uint64_t>(index), error)) {
            Stop();
            return false;
        }
        // On the first pass key and certificate are both empty, so the key can be fetched from the
        // driver only once that device has started.
        if (key.empty())
            key = device->Driver().GetPrivateKey();
        devices.push_back(std::move(device));
    }
    // Started after the last device is in the list, because RunMeters reads the list without a
    // lock and relies on it not changing.
    if (options.meterRateHz > 0)
        shared->meters = std::thread([this] { RunMeters(); });
    // Broadcast requests: a port that cannot be had leaves the devices running without them.
    if (options.requestPort != 0) {
        // Info() is read after the devices have started, so with port 0 the targets carry the
        // ports really obtained.
        std::vector<std::pair<std::string, uint16_t>> targets;
        for (const auto& device : devices)
            targets.emplace_back(device->Info().address, device->Info().port);
        // A failed relay must leave some reason behind, since HearsBroadcasts takes an empty text
        // as success.
        if (!shared->relay.Start(options.requestPort, targets, shared->relayError) && shared->relayError.empty())
            shared->relayError = "the relay did not start";
    } else {
        shared->relayError = "no request port";
    }
    return true;
}

std::string Simulator::MacFor(const std::string& guid)
{
    // FNV-1a of the GUID: as stable as the GUID, and apart for other seeds (simulators in other
    // processes hear the same broadcasts).
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : guid) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[18];
    // The first byte, 02, marks a locally administered unicast address; the other five are the low
    // 40 bits of the hash. A hash ending in 0a1b2c3d4e gives 02:0a:1b:2c:3d:4e, 17 characters and
    // a terminator.
    std::snprintf(text, sizeof text, "02:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>((hash >> 32) & 0xff),
                  static_cast<unsigned>((hash >> 24) & 0xff), static_cast<unsigned>((hash >> 16) & 0xff),
                  static_cast<unsigned>((hash >> 8) & 0xff), static_cast<unsigned>(hash & 0xff));
    return text;
}

// An index past the count gives an empty list, the same as a device that has accepted no request;
// LocateRequests behaves alike.
std::vector<SetIpRecord> Simulator::SetIpRequests(std::size_t index) const
{
    const SimulatedDevice* device = Device(index);
    return device ? device->Requests().SetIps() : std::vector<SetIpRecord>();
}

std::vector<std::string> Simulator::LocateRequests(std::size_t index) const
{
    const SimulatedDevice* device = Device(index);
    return device ? device->Requests().Locates() : std::vector<std::string>();
}

bool Simulator::HearsBroadcasts(std::string& why) const
{
    if (!shared) {
        why = "not running";
        return false;
    }
    why = shared->relayError;
    return why.empty();
}

// Body of the meter thread. It holds the meter mutex except while waiting or stepping a device,
// and ends when Stop sets the flag. Start runs it only for a rate above zero, which the division
// below depends on.
void Simulator::RunMeters()
{
    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.meterRateHz));
    const std::size_t count = devices.size();
    const auto slots = static_cast<Clock::rep>(std::max<std::size_t>(count, 1)); // a wait a tick even with none
    auto start = Clock::now();
    std::unique_lock<std::mutex> lock(shared->meterMutex);
    while (!shared->stopMeters) {
        // Ticks keep their schedule however long a step takes; a tick that is already late
        // comes at once, and the ones missed meanwhile do not follow in a burst.
        start += period;
        // With a period of 100 ms, a tick due at 100 but reached at 350 runs at 350, and the next
        // is due at 450.
        if (const auto now = Clock::now(); start < now)
            start = now;
        const uint64_t tick = shared->ticks.load() + 1;
        // Loudspeakers keep clocks of their own: their steps are spread over the period rather
        // than all at its start, as if each had been switched on at another moment.
        for (Clock::rep k = 0; k < slots; ++k) {
            // Device k steps at k/slots of the period: at 2 Hz with 50 devices they are 10 ms
            // apart, the last at 490 ms. The wait returns the predicate's value, so true means
            // stop and false means the moment has come.
            if (shared->meterWake.wait_until(lock, start + period * k / slots, [&] { return shared->stopMeters; }))
                return;
            if (static_cast<std::size_t>(k) >= count)
                continue;
            // The mutex is released during the step so that Stop can set its flag meanwhile; Stop
            // then waits in join for at most the step in progress.
            lock.unlock();
            devices[static_cast<std::size_t>(k)]->StepMeters(tick);
            lock.lock();
        }
        // Stored after the whole round, so MeterTicks does not count a round that Stop cut short.
        shared->ticks = tick;
    }
}

// The order matters: the meter thread is joined before the devices it walks are destroyed, and the
// devices go before the context and lock they use. A second call does nothing, so the destructor
// can follow an explicit Stop.
void Simulator::Stop()
{
    // Tests the shared state rather than IsRunning, because a Start that failed on its first
    // device has state to release but an empty device list.
    if (!shared)
        return;
    if (shared->meters.joinable()) {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // check of the flag and its sleep.
            std::lock_guard<std::mutex> lock(shared->meterMutex);
            shared->stopMeters = true;
        }
        shared->meterWake.notify_all();
        shared->meters.join();
    }
    shared->relay.Stop();
    for (auto& device : devices)
        device->Stop();
    devices.clear();
    shared->context.reset();
    if (shared->ownFileTransfer)
        FileTransferJoin::Unregister();
    if (shared->ownFolder) {
        std::error_code ignored;
        // The error-code form does not throw on a file that cannot be removed, which matters
        // because the destructor runs this too.
        std::filesystem::remove_all(shared->workFolder, ignored);
    }
    shared.reset();
}

std::vector<DeviceInfo> Simulator::Devices() const
{
    std::vector<DeviceInfo> out;
    for (const auto& device : devices)
        out.push_back(device->Info());
    return out;
}

// The simulator keeps ownership: the pointer is valid until Stop clears the list, so callers must
// not keep it beyond that.
SimulatedDevice* Simulator::Device(std::size_t index) const
{
    return index < devices.size() ? devices[index].get() : nullptr;
}

// Like the other forwarding calls below, returns false for an index past the count, and so for any
// index once stopped.
bool Simulator::SetValue(std::size_t index, const std::string& path, const std::string& value,
                         const std::string& format)
{
    SimulatedDevice* device = Device(index);
    return device && device->SetValue(path, value, format);
}

bool Simulator::GetValue(std::size_t index, const std::string& path, std::string& value, const std::string& format)
{
    SimulatedDevice* device = Device(index);
    return device && device->GetValue(path, value, format);
}

bool Simulator::Restart(std::size_t index)
{
    SimulatedDevice* device = Device(index);
    // The empty version text asks for no change of the reported version, and the firmware-update
    // flag keeps its default of false.
    return device && device->Restart({});
}

bool Simulator::AddLogRow(std::size_t index, uint32_t priority, const std::string& category, const std::string& event)
{
    SimulatedDevice* device = Device(index);
    return device && device->AddLogRow(priority, category, event);
}

bool Simulator::PublishEvent(std::size_t index, const std::string& path, const std::string& value)
{
    SimulatedDevice* device = Device(index);
    return device && device->PublishEvent(path, value);
}

// Falls back to 0 after Stop, since the counter goes with the shared state, and counts afresh
// after another Start.
uint64_t Simulator::MeterTicks() const
{
    return shared ? shared->ticks.load() : 0;
}

} // namespace DeviceSim
