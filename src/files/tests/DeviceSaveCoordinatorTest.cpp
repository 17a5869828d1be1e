// The venue copies on the devices: the queue of devices to send to, and fetching the copies back
// into the save cache. The devices stand in as folders whose transfers complete on threads of their
// own, as protocol threads do (the loudspeaker simulator's run is in the integration tests).

#include "SaveLoadCoordinator/devicesavecoordinator.h"

#include "filesystemfixture.h"

#include "testsupport/waitfor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <zip.h>

#include <cstring>
#include <thread>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// Tests fill this by position, so the order of the fields matters: {Guid(2), false, true, true} is
// no save target, connected and silent. A GUID alone gives a connected device that answers fetches
// but is not a target for saving.
struct FakeDevice {
    std::string guid;
    bool target = false; // matched with an online simulated device
    bool connected = true;
    bool silent = false;  // takes requests and never answers
    bool refuses = false; // the request is not issued
};

// Each device is a folder under the root, named by its GUID. One mutex guards the device list, the
// held callbacks and the thread list, because tests replace devices while transfers may still be
// running. Completions run on threads of their own, so the coordinator meets them as it would
// answers from another thread.
class FolderDevices : public IDeviceFileTransfers {
public:
    explicit FolderDevices(fs::path root) : root(std::move(root)) {}
    ~FolderDevices() override
    {
        // A joinable std::thread that is destroyed ends the program, so the transfers are waited
        // for here. Callbacks still held for silent devices are dropped without being called.
        for (std::thread& thread : threads)
            thread.join();
    }

    // Replaces the whole list, but leaves the folders of earlier devices and their files on disk.
    // A device given again with the same GUID therefore still has what was stored for it.
    void Set(std::vector<FakeDevice> given)
    {
        std::lock_guard<std::mutex> hold(lock);
        devices = std::move(given);
        for (const FakeDevice& device : devices)
            fs::create_directories(Storage(device.guid));
    }
    fs::path Storage(const std::string& guid) const { return root / guid; }

    std::vector<std::string> SaveTargets() override
    {
        return Select([](const FakeDevice& d) { return d.target; });
    }
    std::vector<std::string> ConnectedDevices() override
    {
        return Select([](const FakeDevice& d) { return d.connected; });
    }
    void SetStorageRoot(const std::string& folder) override { storageRoot = folder; }
    // Serves the first GUID and the first pair only, where a pair is the local path and then the
    // device path. False means that the request was not issued and that the completion will not be
    // called.
    bool GetFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) override
    {
        std::lock_guard<std::mutex> hold(lock);
        const FakeDevice* device = Find(guids.at(0));
        if (!device || device->refuses)
            return false;
        if (device->silent) {
            // Accepted but unanswered: the caller sees true and hears nothing until ReleaseHeld,
            // so a fetch has to end by its own time-out or be replaced.
            held.push_back(std::move(completion));
            return true;
        }
        // Just the file name of the device path is kept: /mnt/data/storage/MalvVenue.zip is read
        // from root/guid/MalvVenue.zip.
        const fs::path from = Storage(device->guid) / fs::path(files.at(0).second).filename();
        const fs::path to = files.at(0).first;
        // The thread captures copies of the paths and the callback, not the device pointer, which
        // a later Set would leave dangling once the lock is released.
        threads.emplace_back([from, to, completion] {
            // Linked, not copied: a large sparse file costs no disk.
            std::error_code error;
            // Creating a hard link fails when the target exists, so an earlier copy goes first.
            // Removing a file that is not there is no error, and the link call then sets the code
            // afresh, so the answer depends on the link alone.
            fs::remove(to, error);
            fs::create_hard_link(from, to, error);
            completion(!error, error ? "no such file" : "OK");
        });
        return true;
    }
    // Nothing is copied: the call records who was sent to and what, then reports success from
    // another thread. The batch is recorded before the call returns, so a test can read it without
    // waiting for the completion.
    bool PutFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) override
    {
        std::lock_guard<std::mutex> hold(lock);
        batches.push_back(guids);
        pairs = files;
        threads.emplace_back([completion] { completion(true, "OK"); });
        return true;
    }

    // Answers every request a silent device took, as failed.
    void ReleaseHeld()
    {
        std::vector<FileCallback> taken;
        {
            std::lock_guard<std::mutex> hold(lock);
            // The callbacks are taken out under the lock and called after it is released. One that
            // asked for another file would otherwise lock the same non-recursive mutex again and
            // hang.
            taken.swap(held);
        }
        for (FileCallback& completion : taken)
            completion(false, "late");
    }

    // One entry for each PutFiles call, in order of the calls, while the pairs below are those of
    // the last call only.
    std::vector<std::vector<std::string>> batches;
    FilePairs pairs;
    std::string storageRoot;

private:
    // Takes the lock itself, so it must not be called from a method that already holds it. The
    // GUIDs come out in the order given to Set, which the queue tests rely on.
    template <class Pick>
    std::vector<std::string> Select(Pick pick)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> guids;
        for (const FakeDevice& device : devices)
            if (pick(device))
                guids.push_back(device.guid);
        return guids;
    }
    // The caller must hold the lock, and for as long as it uses the pointer, since Set replaces
    // the vector it points into.
    const FakeDevice* Find(const std::string& guid) const
    {
        for (const FakeDevice& device : devices)
            if (device.guid == guid)
                return &device;
        return nullptr;
    }

    fs::path root;
    std::mutex lock;
    std::vector<FakeDevice> devices;
    std::vector<FileCallback> held;
    std::vector<std::thread> threads;
};

std::string Guid(int n)
{
    char text[40];
    // The fixed part is 24 characters and the number is padded to 12, so 36 and the terminator fit
    // in 40. Guid(7) ends in 000000000007.
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return text;
}

std::string Manifest(const std::string& name, const std::string& version, long long timestamp)
{
    // The name goes in unescaped, so a caller must pass it as it would stand inside a JSON string.
    // The timestamp is written as a number, without quotes.
    return R"({"fileversion":")" + version + R"(","format":".malv","name":")" + name + R"(","timestamp":)" +
           std::to_string(timestamp) + "}";
}

// A one-entry archive, the entry named as given.
std::string Archive(const fs::path& scratch, const std::string& entryName, const std::string& content)
{
    int error = 0;
    // Truncating lets one scratch path serve many archives in a row, with no entry left from the
    // one before.
    zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only when zip_close
    // writes the archive, so the content must live until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE);
    zip_close(archive);
    std::string bytes = TestSupport::ReadFile(scratch);
    fs::remove(scratch);
    return bytes;
}

class DeviceSaveCoordinatorTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
        fs::create_directories(dataPath);
        devices = std::make_unique<FolderDevices>(folder / "devices");
        // The coordinator gets plain pointers to the file system interface and the devices, so
        // both have to exist before it and outlive it.
        coordinator = std::make_unique<DeviceSaveCoordinator>(Q(dataPath), Q(cache()), this->fs.get(), devices.get());
    }
    void TearDown() override
    {
        // The coordinator goes before the devices it points to. Destroying the devices then joins
        // the transfer threads, so none is still running when the base fixture is torn down.
        coordinator.reset();
        devices.reset();
        FileSystemTest::FileSystemFixture::TearDown();
    }
    fs::path cache() const { return dataPath / "SaveCache"; }

    // A device's stored copy: its manifest and, unless empty, its archive.
    void Store(const std::string& guid, const std::string& manifest, const std::string& archive = {})
    {
        Put(devices->Storage(guid) / "MalvManifest.json", manifest);
        // With an empty archive nothing is written or removed, so an archive stored earlier for
        // the same device stays in place.
        if (!archive.empty())
            Put(devices->Storage(guid) / "MalvVenue.zip", archive);
    }

    struct Outcome {
        int calls = 0;
        RemoteSaveResult result;
        QString message;
    };
    // One fetch, waited for on this thread's event loop.
    Outcome Fetch(const std::function<void()>& afterStart = {})
    {
        const std::chrono::milliseconds limit = std::chrono::seconds(10);
        // Shared with the callback, so that a completion arriving after the wait has given up
        // still writes to live memory. The caller gets a copy, which such a late call cannot
        // change.
        auto outcome = std::make_shared<Outcome>();
        coordinator->FetchManifests([outcome](RemoteSaveResult result, QString message) {
            ++outcome->calls;
            outcome->result = std::move(result);
            outcome->message = std::move(message);
        });
        // Runs once the fetch has started but before this thread's events are pumped, which lets a
        // test act in the middle of a fetch.
        if (afterStart)
            afterStart();
        EXPECT_TRUE(TestSupport::WaitFor(
            [&] {
                CoreTest::Pump();
                return outcome->calls > 0;
            },
            limit));
        return *outcome;
    }

    std::unique_ptr<FolderDevices> devices;
    std::unique_ptr<DeviceSaveCoordinator> coordinator;
};

TEST_F(DeviceSaveCoordinatorTest, TheQueueFollowsTheTargetsAndSendsTenAtATime)
{
    std::vector<FakeDevice> targets;
    for (int i = 1; i <= 25; ++i)
        targets.push_back({Guid(i), true});
    devices->Set(targets);
    coordinator->UpdateDeviceQueue(false); // all new: queued without a save
    // Four sends for 25 devices: 10, 10 and 5, and the fourth finds the queue empty and must not
    // call PutFiles, hence three batches.
    for (int i = 0; i < 4; ++i)
        coordinator->TransmitDeviceUpdates();
    ASSERT_EQ(devices->batches.size(), 3u);
    EXPECT_EQ(devices->batches[0].size(), 10u);
    EXPECT_EQ(devices->batches[1].size(), 10u);
    EXPECT_EQ(devices->batches[2].size(), 5u);
    std::vector<std::string> sent;
    for (const auto& batch : devices->batches)
        sent.insert(sent.end(), batch.begin(), batch.end());
    std::vector<std::string> expected;
    for (const FakeDevice& device : targets)
        expected.push_back(device.guid);
    EXPECT_EQ(sent, expected);
    // The archive, then the manifest, to the devices' storage.
    EXPECT_EQ(devices->pairs, (IDeviceFileTransfers::FilePairs{
                                  {(dataPath / "recovery.zip").string(), "/mnt/data/storage/MalvVenue.zip"},
                                  {(dataPath / "MalvManifest.json").string(), "/mnt/data/storage/MalvManifest.json"}}));
}

TEST_F(DeviceSaveCoordinatorTest, WaitingDevicesKeepTheirPlacesAndGoneOnesLeave)
{
    devices->Set({{"a", true}, {"b", true}, {"c", true}});
    coordinator->UpdateDeviceQueue(false);
    EXPECT_EQ(coordinator->PendingDevices(), (std::vector<std::string>{"a", "b", "c"}));
    coordinator->UpdateDeviceQueue(true); // all waiting: none twice
    EXPECT_EQ(coordinator->PendingDevices(), (std::vector<std::string>{"a", "b", "c"}));

    devices->Set({{"a", true}, {"b", false}, {"c", true}, {"d", true}});
    coordinator->UpdateDeviceQueue(false); // "b" is no target now, "d" is new
    EXPECT_EQ(coordinator->PendingDevices(), (std::vector<std::string>{"a", "c", "d"}));
    // Three devices fit in one batch of ten, so a single send empties the queue, without waiting
    // for the transfer's answer.
    coordinator->TransmitDeviceUpdates();
    EXPECT_TRUE(coordinator->PendingDevices().empty());
    coordinator->UpdateDeviceQueue(false); // nothing saved: nobody again
    EXPECT_TRUE(coordinator->PendingDevices().empty());
    devices->Set({{"a", true}, {"c", true}, {"d", true}, {"e", true}});
    coordinator->UpdateDeviceQueue(false);
    // "a", "c" and "d" were sent to already and come back only because of the save. Their order
    // behind "e" is left unchecked.
    coordinator->UpdateDeviceQueue(true); // a save: "e" keeps its place, the others follow
    const std::vector<std::string> pending = coordinator->PendingDevices();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0], "e");
}

TEST_F(DeviceSaveCoordinatorTest, AFetchBringsTheNewestSupportedCopyAndListsAllFound)
{
    // Connected but not targets: fetching goes by the connection alone.
    devices->Set({{Guid(1)}, {Guid(2)}, {Guid(3)}, {Guid(4)}});
    Store(Guid(1), Manifest("Older", "1.8", 100), Archive(folder / "s.zip", "x.malv", "older venue"));
    Store(Guid(2), Manifest("Newest", "1.7", 300), Archive(folder / "s.zip", "whatever.malv", "newest venue"));
    Store(Guid(3), Manifest("Future", "1.9", 900), Archive(folder / "s.zip", "x.malv", "future venue"));
    Store(Guid(4), R"({"name":"NoVersion","timestamp":999})");
    Put(cache() / "stale.txt", "from before");

    const Outcome outcome = Fetch();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.message, "fetch completed!!");
    EXPECT_EQ(outcome.result.name, "Newest");
    EXPECT_EQ(outcome.result.guid, QString::fromStdString(Guid(2)));
    EXPECT_EQ(outcome.result.timestamp, 300);
    EXPECT_EQ(outcome.result.fileVersion, "1.7");
    EXPECT_EQ(outcome.result.venuePath, Q(cache()));
    // "Older" and "Newest" are listed. The 1.9 copy and the one without a version are left out,
    // although their timestamps, 900 and 999, would have beaten 300.
    EXPECT_EQ(outcome.result.manifests.size(), 2u);
    for (const RemoteManifestEntry& entry : outcome.result.manifests)
        EXPECT_NE(entry.fileVersion, "1.9");
    EXPECT_EQ(Get(cache() / "Newest.malv"), "newest venue"); // the entry's own name is not used
    EXPECT_FALSE(fs::exists(cache() / "stale.txt"));
    EXPECT_EQ(devices->storageRoot, cache().string());
}

TEST_F(DeviceSaveCoordinatorTest, FetchesEndWithAResultInEveryOutcome)
{
    const std::string venue = Archive(folder / "s.zip", "x.malv", "venue");
    // In the manifests the device number counts from one, and 0 also means the first device. The
    // archive flag says whether the devices get an archive beside the manifest, and unpacked
    // whether a venue path is expected.
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        std::vector<std::pair<int, std::string>> manifests; // device number, manifest
        bool archive;
        QString chosen; // empty: an empty result
        bool unpacked;
    };
    // Version 1.10 has to count as newer than 1.8, which a comparison as text or as a decimal
    // number would get wrong.
    const std::vector<Case> cases{
        {"no connected device", {{Guid(1), false, false}}, {{1, Manifest("A", "1.8", 5)}}, true, "", false},
        {"only newer formats",
         {{Guid(1)}, {Guid(2)}},
         {{1, Manifest("A", "1.9", 5)}, {2, Manifest("B", "1.10", 6)}},
         true,
         "",
         false},
        {"a silent device ends by time-out",
         {{Guid(1)}, {Guid(2), false, true, true}},
         {{1, Manifest("A", "1.8", 5)}},
         true,
         "A",
         true},
        {"a request not issued counts as answered",
         {{Guid(1)}, {Guid(2), false, true, false, true}},
         {{1, Manifest("A", "1.8", 5)}},
         true,
         "A",
         true},
        {"the chosen archive is missing", {{Guid(1)}}, {{1, Manifest("A", "1.8", 5)}}, false, "A", false},
        {"all at timestamp zero: the first read",
         {{Guid(1)}, {Guid(2)}},
         {{1, Manifest("A", "1.8", 0)}, {2, Manifest("B", "1.8", 0)}},
         true,
         "*",
         true},
        {"a GUID that is no file name is not fetched",
         {{"bad\x01guid"}},
         {{0, Manifest("A", "1.8", 5)}},
         true,
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new coordinator and new devices, so the fixture is taken down
        // and set up by hand inside the one test.
        TearDown();
        // Copies of earlier cases must be gone: the case of the missing archive stores none for
        // Guid(1) and would otherwise find the one put there before.
        fs::remove_all(folder / "devices");
        SetUp();
        // Set for each case because the coordinator is new. It has to run out well within the ten
        // seconds that Fetch waits, or the silent device would fail the test.
        coordinator->SetFetchTimeout(300);
        devices->Set(c.devices);
        for (const auto& [n, manifest] : c.manifests)
            Store(c.devices.at(n == 0 ? 0 : n - 1).guid, manifest, c.archive ? venue : std::string());
        const Outcome outcome = Fetch();
        ASSERT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.message, "fetch completed!!");
        // With equal timestamps the winner is whichever manifest was read first, and the devices
        // answer on separate threads. The test therefore compares with the front of the list, not
        // with a fixed name.
        if (c.chosen == "*") {
            ASSERT_FALSE(outcome.result.manifests.empty());
            EXPECT_EQ(outcome.result.guid, outcome.result.manifests.front().guid);
        } else {
            EXPECT_EQ(outcome.result.name, c.chosen);
        }
        if (c.chosen.isEmpty()) {
            EXPECT_TRUE(outcome.result.manifests.empty());
            EXPECT_EQ(outcome.result.timestamp, 0);
            EXPECT_TRUE(outcome.result.guid.isEmpty());
        }
        // A chosen copy whose archive is missing still gives its name, "A", but no path: the path
        // is the sign that a venue was unpacked.
        EXPECT_EQ(outcome.result.venuePath.isEmpty(), !c.unpacked);
        devices->ReleaseHeld(); // a late answer changes nothing
        for (int i = 0; i < 20; ++i)
            CoreTest::Pump();
    }
}

TEST_F(DeviceSaveCoordinatorTest, VenueNamesFromDevicesStayInsideTheCache)
{
    const std::string venue = Archive(folder / "s.zip", "../../outside.malv", "named venue");
    // These are JSON escapes inside C++ literals: the fourth name is read as C:\evil, and the last
    // holds a real tab character between "tab" and "here".
    for (const char* name : {"../../x", "a/b", "..", "C:\\\\evil", "tab\\there"}) {
        SCOPED_TRACE(name);
        devices->Set({{Guid(7)}});
        Store(Guid(7), Manifest(name, "1.8", 42), venue);
        const Outcome outcome = Fetch();
        // Reading the manifest back gives the name with its escapes resolved, which is the form
        // the result and CacheName work with.
        const QString published = QJsonDocument::fromJson(QByteArray::fromStdString(Manifest(name, "1.8", 42)))
                                      .object()
                                      .value("name")
                                      .toString();
        EXPECT_EQ(outcome.result.name, published); // the published name is the device's
        EXPECT_EQ(outcome.result.venuePath, Q(cache()));
        const QString cached = DeviceSaveCoordinator::CacheName(published);
        EXPECT_FALSE(cached.contains('/'));
        EXPECT_FALSE(cached.contains(".."));
        EXPECT_EQ(Get(cache() / (cached.toStdString() + ".malv")), "named venue");
        // After each fetch the data folder holds the cache and nothing else, so neither the
        // venue's name nor the entry's ../../ path put a file beside it.
        EXPECT_EQ(DataEntries(), std::vector<std::string>{"SaveCache"});
        EXPECT_FALSE(fs::exists(folder / "x.malv"));
        EXPECT_FALSE(fs::exists(folder / "outside.malv"));
    }
    EXPECT_EQ(DeviceSaveCoordinator::CacheName(QString(500, 'n')).size(), DeviceSaveCoordinator::CacheNameLength);
}

TEST_F(DeviceSaveCoordinatorTest, OversizedArchivesFromDevicesAreRefused)
{
    // A bomb: an entry that claims about 2 GiB unpacked.
    std::string bomb = Archive(folder / "s.zip", "x.malv", "small");
    const auto central = bomb.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t claimed = 0x7ffffff0;
    // In a ZIP central directory record the unpacked size is the four-byte little-endian field at
    // offset 24. Copying the integer as it lies in memory suits a little-endian machine. Only the
    // claim changes: the entry still holds the five bytes of "small".
    std::memcpy(&bomb[central + 24], &claimed, sizeof claimed);
    devices->Set({{Guid(1)}});
    Store(Guid(1), Manifest("Bomb", "1.8", 5), bomb);
    Outcome outcome = Fetch();
    // The manifest is still chosen and its name published. Refusing the archive shows only in the
    // empty path and the absent file.
    EXPECT_EQ(outcome.result.name, "Bomb");
    EXPECT_TRUE(outcome.result.venuePath.isEmpty());
    EXPECT_FALSE(fs::exists(cache() / "Bomb.malv"));

    // An archive larger than any project: not opened at all (sparse, so it costs no disk).
    Store(Guid(1), Manifest("Huge", "1.8", 5), "x");
    fs::remove(cache() / "Huge.zip");
    // Grows the one-byte archive to 629,145,600 bytes. GetFiles links it into place, so the fetch
    // does not copy that much either.
    fs::resize_file(devices->Storage(Guid(1)) / "MalvVenue.zip", 600ull * 1024 * 1024);
    outcome = Fetch();
    EXPECT_EQ(outcome.result.name, "Huge");
    EXPECT_TRUE(outcome.result.venuePath.isEmpty());
    EXPECT_FALSE(fs::exists(cache() / "Huge.malv"));
}

TEST_F(DeviceSaveCoordinatorTest, AnswersOfAnEarlierFetchDoNotCountForTheNextOne)
{
    // The second device keeps the first fetch open: its request is held, so that fetch cannot
    // complete before the next one replaces it.
    devices->Set({{Guid(1)}, {Guid(2), false, true, true}});
    Store(Guid(1), Manifest("A", "1.8", 5));
    int firstCalls = 0;
    coordinator->FetchManifests([&](RemoteSaveResult, QString) { ++firstCalls; });
    // Replaced while the silent device still holds the first fetch's request.
    devices->Set({{Guid(1)}, {Guid(2)}});
    Store(Guid(1), Manifest("A", "1.8", 5));
    Store(Guid(2), Manifest("B", "1.8", 9), Archive(folder / "s.zip", "x.malv", "b"));
    // The held request is answered as failed once the second fetch is under way. Were it counted
    // there, it could stand in for Guid(2)'s own answer and "A" would win. "B" with timestamp 9
    // against 5 shows that it was not.
    const Outcome outcome = Fetch([this] { devices->ReleaseHeld(); });
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.name, "B");
    EXPECT_EQ(outcome.result.manifests.size(), 2u);
    for (int i = 0; i < 20; ++i)
        CoreTest::Pump();
    // Checked after further pumping, so that a call still queued for this thread would have shown.
    // The replaced fetch's callback is not called at all.
    EXPECT_EQ(firstCalls, 0);
}

} // namespace
