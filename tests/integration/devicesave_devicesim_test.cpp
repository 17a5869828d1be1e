// The venue copies on simulated loudspeakers over TLS on loopback: the recovery copy sent to the
// devices ten at a time through the model facade, and the copies fetched back into the save cache
// (the newest in a supported format, every one found, names kept inside the cache).

#include "devicesimlist.h"
#include "facadesimulator.h"
#include "spawnedgroup.h"

#include "app/devicefiletransfers.h"
#include "files/SaveLoadCoordinator/devicesavecoordinator.h"
#include "files/qtfilesysteminterface.h"
#include "modelclient/facade/veyrainterface.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Converts for the Qt classes, which take QString; fromStdString reads the path's bytes as UTF-8.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// catches a missing file.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The facade's transfers, with every simulated loudspeaker as a target (pairing is not the point
// here) and each send's devices recorded.
class TargetedTransfers : public DeviceFileTransfers {
public:
    std::vector<std::string> SaveTargets() override
    {
        // The list is returned as a copy, so the caller can walk through it after the lock is
        // released while SendTo replaces it.
        std::lock_guard<std::mutex> hold(lock);
        return targets;
    }
    bool PutFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) override
    {
        {
            // The inner block lets go of the mutex before the base class is called: the mutex is
            // not recursive, and a call back into SaveTargets from there would otherwise block.
            std::lock_guard<std::mutex> hold(lock);
            // One entry per send, in sending order, holding the number of devices addressed.
            batches.push_back(guids.size());
        }
        return DeviceFileTransfers::PutFiles(guids, files, std::move(completion));
    }
    // Guards targets and batches; public because SendTo locks it to replace the targets.
    std::mutex lock;
    std::vector<std::string> targets;
    std::vector<std::size_t> batches;
};

// The coordinator under test is given plain pointers to files and transfers, so both have to
// outlive it.
class DeviceSaveOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {
protected:
    void SimulatorOptions(DeviceSim::Options& options) override { options.count = count; }
    void SetUp() override
    {
        HLoggerOutput::Get(); // before anything logs
        CoreTest::EnsureGuiApp();
        FacadeOnSimulatorFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the lines below would go on with devices or a facade that may be missing.
        if (HasFatalFailure())
            return;
        // The loudspeakers' storage folder, as a real one has it.
        for (const auto& device : devices)
            fs::create_directories(fs::path(device.folder) / "files" / "mnt" / "data" / "storage");
        data = folder / "data";
        fs::create_directories(data);
        files = std::make_unique<QtFileSystemInterface>(Q(data), Q(folder / "documents"), nullptr);
        transfers.SetFacade(facade.get());
        coordinator = std::make_unique<DeviceSaveCoordinator>(Q(data), Q(data / "SaveCache"), files.get(), &transfers);
        ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
        StartTlsOnEveryDevice();
        // Waits until as many links are encrypted as there are devices, so that no test starts a
        // transfer on a link still in its handshake.
        ASSERT_TRUE(PumpUntil([&] { return EncryptedCount() == devices.size(); }));
    }
    void TearDown() override
    {
        // The transfers let go of the facade first, then the coordinator goes before the files
        // object it points to; the base fixture is taken down last.
        transfers.SetFacade(nullptr);
        coordinator.reset();
        files.reset();
        FacadeOnSimulatorFixture::TearDown();
    }

    // The recovery copy autosave writes: the archive of one project and its manifest.
    void WriteCopy(const QString& name, const QString& version, qint64 timestamp, const QByteArray& venue)
    {
        FileInfo archive;
        archive.path = Q(data);
        // Given without an extension; the tests read the archive back as recovery.zip.
        archive.name = "recovery";
        ASSERT_TRUE(files->zipFile(archive, venue));
        // A fetch judges a copy by these fields: the version decides whether it is supported, the
        // timestamp which one is newest, and the name gives the cached file its name.
        const QJsonObject manifest{
            {"fileversion", version}, {"format", ".malv"}, {"name", name}, {"timestamp", timestamp}};
        // The temporary stream closes at the end of this statement, so the manifest is complete on
        // disk before anything is sent.
        std::ofstream(data / "MalvManifest.json", std::ios::binary)
            << QJsonDocument(manifest).toJson(QJsonDocument::Compact).toStdString();
    }
    // Where a device keeps what was sent to "/mnt/data/storage/<name>"; empty while it has none.
    fs::path Stored(const DeviceSim::DeviceInfo& device, const std::string& name)
    {
        // With the error_code forms, a folder that is missing or changes during the walk ends the
        // search instead of throwing.
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(device.folder, error); it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->path().filename() == name && it->path().parent_path().filename() == "storage")
                return it->path();
        return {};
    }
    // Sends the local copy to the named devices and waits until each holds it.
    void SendTo(const std::vector<std::size_t>& which)
    {
        // Read before sending, as the text each device must come to hold; it also tells the new
        // copy from one left by an earlier SendTo.
        const std::string manifest = Read(data / "MalvManifest.json");
        {
            std::lock_guard<std::mutex> hold(transfers.lock);
            transfers.targets.clear();
            for (std::size_t i : which)
                transfers.targets.push_back(devices[i].guid);
        }
        coordinator->UpdateDeviceQueue(true);
        // One round need not empty the queue: 25 devices go out as 10, 10 and 5.
        while (!coordinator->PendingDevices().empty())
            coordinator->TransmitDeviceUpdates();
        for (std::size_t i : which)
            EXPECT_TRUE(PumpUntil(
                [&] {
                    // The manifest may be absent, old or half written at first, so only its full
                    // text ends the wait.
                    const fs::path stored = Stored(devices[i], "MalvManifest.json");
                    return !stored.empty() && Read(stored) == manifest;
                },
                std::chrono::seconds(20)))
                << devices[i].guid;
    }
    struct Outcome {
        bool done = false;
        RemoteSaveResult result;
        QString message;
    };
    Outcome Fetch()
    {
        // Shared with the callback, so that an answer arriving after the wait below has given up
        // still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        coordinator->FetchManifests([outcome](RemoteSaveResult result, QString message) {
            outcome->done = true;
            outcome->result = std::move(result);
            outcome->message = std::move(message);
        });
        EXPECT_TRUE(PumpUntil(
            [&] {
                CoreTest::Pump();
                return outcome->done;
            },
            std::chrono::seconds(60)));
        return *outcome;
    }

    // Asks the facade and not the simulator, so it shows the links as the controlling side sees
    // them.
    std::size_t ConnectedCount()
    {
        std::vector<Veyra::CNetDeviceInfo> found;
        facade->GetDiscoveredDevices(found);
        std::size_t connected = 0;
        for (const auto& device : found)
            connected += device.connected ? 1 : 0;
        return connected;
    }

    int count = 3;
    fs::path data;
    // Declared ahead of coordinator, like transfers, so that both are destroyed after it even
    // without TearDown.
    std::unique_ptr<QtFileSystemInterface> files;
    TargetedTransfers transfers;
    std::unique_ptr<DeviceSaveCoordinator> coordinator;
};

class DeviceSaveToMany : public DeviceSaveOnSimulator {
protected:
    // Set in the constructor because gtest builds the fixture before it calls SetUp, where the
    // devices are made.
    DeviceSaveToMany() { count = 25; }
};

TEST_F(DeviceSaveToMany, TwentyFiveDevicesReceiveTheCopyTenAtATime)
{
    WriteCopy("Arena", "1.8", 1000, R"({"version":"1.8","venueDataModel":{},"audioSettings":{}})");
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < devices.size(); ++i)
        all.push_back(i);
    SendTo(all);
    // Full lots first and the remainder last; a fourth entry would mean that some devices were
    // sent the copy again.
    EXPECT_EQ(transfers.batches, (std::vector<std::size_t>{10, 10, 5}));
    for (const auto& device : devices) {
        // The archive is recovery.zip locally and MalvVenue.zip on the device; only the name may
        // differ, not the bytes.
        const fs::path archive = Stored(device, "MalvVenue.zip");
        ASSERT_FALSE(archive.empty()) << device.guid;
        EXPECT_EQ(Read(archive), Read(data / "recovery.zip"));
    }
}

TEST_F(DeviceSaveOnSimulator, TheNewestSupportedCopyComesBackWithAllFound)
{
    // The three devices get version 1.8 at time 100, 1.7 at 300 and 1.9 at 900. The copy at 900 is
    // the latest, but its format is not supported, so the one at 300 has to win.
    WriteCopy("Older", "1.8", 100, "older venue");
    SendTo({0});
    WriteCopy("Newest", "1.7", 300, "newest venue");
    SendTo({1});
    WriteCopy("Future", "1.9", 900, "future venue");
    SendTo({2});

    const Outcome outcome = Fetch();
    EXPECT_EQ(outcome.message, "fetch completed!!");
    EXPECT_EQ(outcome.result.name, "Newest");
    EXPECT_EQ(outcome.result.guid, QString::fromStdString(devices[1].guid));
    EXPECT_EQ(outcome.result.timestamp, 300);
    // The path names the cache folder; the file in it is named after the copy.
    EXPECT_EQ(outcome.result.venuePath, Q(data / "SaveCache"));
    // The 1.9 copy is missing from the list too, not just passed over in the choice.
    ASSERT_EQ(outcome.result.manifests.size(), 2u);
    for (const RemoteManifestEntry& entry : outcome.result.manifests)
        EXPECT_NE(entry.fileVersion, "1.9");
    EXPECT_EQ(Read(data / "SaveCache" / "Newest.malv"), "newest venue");
}

TEST_F(DeviceSaveOnSimulator, NamesFromDevicesStayInsideTheCacheAndBombsAreRefused)
{
    for (const char* name : {"../../x", "a/b"}) {
        SCOPED_TRACE(name);
        WriteCopy(name, "1.8", 500, "named venue");
        SendTo({0});
        const Outcome outcome = Fetch();
        // The result keeps the name as the device gave it; only the file in the cache goes by
        // CacheName.
        EXPECT_EQ(outcome.result.name, name);
        EXPECT_EQ(outcome.result.venuePath, Q(data / "SaveCache"));
        const QString cached = DeviceSaveCoordinator::CacheName(name);
        EXPECT_EQ(Read(data / "SaveCache" / (cached.toStdString() + ".malv")), "named venue");
        // Used as it stands, the first name would lead from data/SaveCache two levels up, to
        // x.malv in the test's folder.
        EXPECT_FALSE(fs::exists(folder / "x.malv"));
        EXPECT_FALSE(fs::exists(data / "a"));
    }

    // An archive whose entry claims about 2 GiB unpacked.
    WriteCopy("Bomb", "1.8", 700, "small");
    std::string bomb = Read(data / "recovery.zip");
    // These four bytes open a central directory header in the ZIP format.
    const auto central = bomb.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t claimed = 0x7ffffff0;
    // Byte 24 of that header starts the four-byte, little-endian unpacked size. 0x7ffffff0 is
    // 2,147,483,632 bytes, while the packed data stays as small as before.
    std::memcpy(&bomb[central + 24], &claimed, sizeof claimed);
    std::ofstream(data / "recovery.zip", std::ios::binary | std::ios::trunc) << bomb;
    SendTo({0});
    const Outcome outcome = Fetch();
    EXPECT_EQ(outcome.result.name, "Bomb");
    // The manifest is still chosen, hence the name above, but the empty path tells that no venue
    // was unpacked.
    EXPECT_TRUE(outcome.result.venuePath.isEmpty());
    EXPECT_FALSE(fs::exists(data / "SaveCache" / "Bomb.malv"));
}

// A loudspeaker of a simulator process of its own, which the test stops (SIGSTOP) once it is
// connected: it keeps its connection and answers nothing.
class DeviceSaveWithASilentOne : public DeviceSaveOnSimulator {
protected:
    // The extra device joins the list before the facade is made, so SetUp discovers, connects and
    // encrypts it like the other three.
    void BeforeFacade() override
    {
        std::string why;
        ASSERT_TRUE(silent.Start(DEVICESIM_PROGRAM,
                                 {"--count", "1", "--base-address", "127.0.0.40", "--guid-seed", "4242",
                                  "--request-port", "0", "--work-folder", (folder / "silent").string()},
                                 (folder / "silent.txt").string(), why))
            << why;
        std::vector<DeviceSimList::Entry> listed;
        bool ready = false;
        ASSERT_TRUE(TestSupport::WaitFor(
            [&] {
                // The process may still be writing this file, so the ready flag ends the wait and
                // not the number of entries read so far.
                listed = DeviceSimList::Read((folder / "silent.txt").string(), ready);
                return ready;
            },
            std::chrono::seconds(60)));
        ASSERT_EQ(listed.size(), 1u);
        DeviceSim::DeviceInfo device;
        device.name = listed[0].name;
        device.guid = listed[0].guid;
        device.address = listed[0].address;
        device.port = listed[0].port;
        device.folder = (folder / "silent" / listed[0].guid).string();
        devices.push_back(device);
    }
    void TearDown() override
    {
        // A stopped process cannot react to anything, so it is continued first. The minus sign
        // addresses its whole process group; without the check, a pid of 0 would signal the test's
        // own group.
        if (silent.Pid() > 0)
            ::kill(-silent.Pid(), SIGCONT);
        DeviceSaveOnSimulator::TearDown();
        silent.End();
    }
    PageTest::SpawnedGroup silent;
};

TEST_F(DeviceSaveWithASilentOne, ASilentDeviceEndsTheFetchByTimeOutWithWhatArrived)
{
    WriteCopy("Answered", "1.8", 100, "answered venue");
    SendTo({0});
    // All four links must be up here, or the fetch could end because of a missing connection and
    // not because of silence.
    ASSERT_EQ(ConnectedCount(), devices.size());
    ::kill(-silent.Pid(), SIGSTOP);
    coordinator->SetFetchTimeout(3000);
    // The log collects over the whole process, so the count is taken first and one line more is
    // awaited.
    const int timeOuts = HLoggerOutput::Get().Count("Fetch timed out waiting for the devices");
    const Outcome outcome = Fetch();
    // Ended by the coordinator's own wait, not by an answer.
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Fetch timed out waiting for the devices", timeOuts + 1));
    // The time-out is not reported as a failure: the copy that did arrive is used as in any other
    // fetch.
    EXPECT_EQ(outcome.message, "fetch completed!!");
    EXPECT_EQ(outcome.result.name, "Answered");
    EXPECT_EQ(outcome.result.guid, QString::fromStdString(devices[0].guid));
    EXPECT_EQ(outcome.result.venuePath, Q(data / "SaveCache"));
    EXPECT_FALSE(fs::exists(data / "SaveCache" / (devices.back().guid + ".json")));
}

} // namespace
