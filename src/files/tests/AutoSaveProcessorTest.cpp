// Autosave's passes, its recovery files and the recovery copy read back, over a real file system
// interface in a temporary data folder. The source stands in for the save supervisor on the
// processing thread (the real one runs in ProjectAutoSaveTest); passes are driven by hand.

#include "SaveLoadCoordinator/autosaveprocessor.h"
#include "SaveLoadCoordinator/savesupervisorwiring.h"

#include "filesystemfixture.h"

#include "testsupport/childprocess.h"
#include "testsupport/waitfor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include "controlapi/controlapiserver.h"
#include "testsupport/ziparchive.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// The supervisor's flags as a pass sees them: taking a snapshot clears what it took.
class ScriptedSource : public IAutoSaveSource {
public:
    // Hands out what is due and clears those flags, so a write that fails must be reported back
    // through SaveFailed or RecoveryInfoFailed to be tried again. A busy venue answers false: the
    // call is counted in taken, but the flags stay set for the next pass.
    bool TakeSnapshot(AutoSaveSnapshot& snapshot) override
    {
        // A venue that keeps the pass waiting, as a busy processing thread does.
        holding = held.load();
        // Waits before taking the lock, so the test can still reach the guarded members while a
        // pass is held here.
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(lock);
        ++taken;
        if (busy)
            return false;
        snapshot = AutoSaveSnapshot();
        snapshot.venueName = venueName;
        snapshot.lastSavedPath = lastSavedPath;
        if (pending) {
            snapshot.pending = true;
            snapshot.venue = venue;
            pending = false;
        }
        // Recovery info is due only while the venue has unsaved changes; otherwise the flag stays
        // as it is.
        if (dirty && recoveryInfoPending) {
            snapshot.writeRecoveryInfo = true;
            recoveryInfoPending = false;
        }
        return true;
    }
    // Restores the flag that the failed snapshot cleared, so the next pass gets the venue again.
    void SaveFailed() override
    {
        std::lock_guard<std::mutex> hold(lock);
        pending = true;
        ++failures;
    }
    void RecoveryInfoFailed() override
    {
        std::lock_guard<std::mutex> hold(lock);
        // Without unsaved changes no recovery info is owed, so the failure is merely counted.
        if (dirty)
            recoveryInfoPending = true;
        ++recoveryInfoFailures;
    }

    // Guards the plain members against a pass on a worker thread. The atomic ones are read or set
    // by the test while such a pass runs.
    std::mutex lock;
    bool busy = false;
    bool pending = false;
    bool dirty = false;
    bool recoveryInfoPending = false;
    QString venueName = QStringLiteral("Untitled");
    QString lastSavedPath;
    // The "version" in this text is what the tests expect as "fileversion" in the manifest.
    QByteArray venue = R"({"venueDataModel":{},"audioSettings":{},"version":"1.8"})";
    std::atomic<int> taken{0};
    int failures = 0;
    int recoveryInfoFailures = 0;
    std::atomic<bool> held{false};
    std::atomic<bool> holding{false};
};

// The device queue's calls, in order: "update 1" (saved), "update 0", "transmit".
class RecordingDevices : public IDeviceSaveQueue {
public:
    void UpdateDeviceQueue(bool saved) override { Add(saved ? "update 1" : "update 0"); }
    void TransmitDeviceUpdates() override { Add("transmit"); }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }

private:
    // Locked because a pass may run on a worker thread while the test reads the list.
    void Add(const char* call)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.emplace_back(call);
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

using TestSupport::OnlyEntry;

class AutoSaveProcessorTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
        fs::create_directories(dataPath);
        Fresh();
    }
    // A new processor over a new source, as at start-up; the files stay.
    void Fresh()
    {
        // The old processor goes before its source pointer and the device list are reused. The
        // codes in raised are not cleared here, so they add up over all processors of one test.
        processor.reset();
        devices.Clear();
        auto scripted = std::make_unique<ScriptedSource>();
        source = scripted.get();
        // The processor owns the source, and the raw pointer kept beside it is valid until the
        // next reset. this->fs is the fixture's file system interface, not the namespace alias.
        processor = std::make_unique<AutoSaveProcessor>(std::move(scripted), Q(dataPath), this->fs.get(), &devices,
                                                        [this](int code) { raised.push_back(code); });
        // A clock set by hand makes the manifest's timestamp exact. It is atomic because a pass on
        // a worker thread may read it.
        processor->SetClock([this] { return clock.load(); });
    }
    void TearDown() override
    {
        // The processor holds a plain pointer to the fixture's file system interface, so it has to
        // go first.
        processor.reset();
        FileSystemFixture::TearDown();
    }

    // Marks the venue as edited and unsaved. The fields change under one lock, so a pass cannot
    // see half of them.
    void Pending(const QString& name, const QString& path = {})
    {
        std::lock_guard<std::mutex> hold(source->lock);
        source->pending = true;
        source->dirty = true;
        source->recoveryInfoPending = true;
        source->venueName = name;
        source->lastSavedPath = path;
    }
    fs::path Data(const char* name) const { return dataPath / name; }

    ScriptedSource* source = nullptr;
    RecordingDevices devices;
    std::unique_ptr<AutoSaveProcessor> processor;
    std::atomic<std::int64_t> clock{1234};
    std::vector<int> raised;
};

TEST_F(AutoSaveProcessorTest, APendingVenueBecomesArchiveManifestAndRecoveryInfoOnce)
{
    // The venue's file must exist under its name in the saved folder, or the recovery info read
    // back below would give an empty path.
    Put(documentsPath / "Hall A.malv", "saved");
    Pending("Hall A", Q(documentsPath));
    processor->AutoSaveTick();

    EXPECT_EQ(OnlyEntry(Data("recovery.zip")),
              std::make_pair(std::string("recovery.malv"), source->venue.toStdString()));
    EXPECT_EQ(Get(Data("MalvManifest.json")),
              R"({"fileversion":"1.8","format":".malv","name":"Hall A","timestamp":1234})");
    EXPECT_EQ(Get(Data("RecoveryInfo.json")), R"({"lastSavedPath":")" + documentsPath.string() + R"("})");
    // "update 1" reports a pass that saved. It is the first pass, so it does not transmit yet.
    EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"update 1"}));

    // Nothing pending: nothing is rewritten; the queue is updated and the second pass transmits.
    clock = 9999;
    // A rewritten manifest would carry 9999 and a rewritten info would be back on disk, so either
    // would show.
    fs::remove(Data("RecoveryInfo.json"));
    processor->AutoSaveTick();
    EXPECT_EQ(Get(Data("MalvManifest.json")),
              R"({"fileversion":"1.8","format":".malv","name":"Hall A","timestamp":1234})");
    EXPECT_FALSE(fs::exists(Data("RecoveryInfo.json")));
    EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"update 1", "update 0", "transmit"}));
    EXPECT_EQ(DataEntries(), (std::vector<std::string>{"MalvManifest.json", "recovery.zip"}));

    QString name, path;
    std::int64_t timestamp = 0;
    // Put back by hand: it was removed above, a pass with nothing pending does not write it, and
    // the read below needs it.
    Put(Data("RecoveryInfo.json"), R"({"lastSavedPath":")" + documentsPath.string() + R"("})");
    ASSERT_TRUE(processor->GetRecoveryFileInfo(name, path, timestamp));
    EXPECT_EQ(name, "Hall A");
    EXPECT_EQ(path, Q(documentsPath));
    EXPECT_EQ(timestamp, 1234);

    QString folderOut, baseName;
    ASSERT_TRUE(processor->UnzipRecoveryFile(folderOut, baseName));
    EXPECT_EQ(folderOut, Q(dataPath));
    EXPECT_EQ(baseName, "recovery");
    EXPECT_EQ(Get(Data("recovery.malv")), source->venue.toStdString());
    processor->DeleteRecoveryInfoFile();
    EXPECT_FALSE(fs::exists(Data("RecoveryInfo.json")));
    EXPECT_TRUE(raised.empty());
}

// Which passes save and transmit, from the flush, the switch and the stops.
TEST_F(AutoSaveProcessorTest, PassesTransmitEverySecondPassOrOnEveryPassOfAFlush)
{
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> calls;
    };
    // A pass gives one "update", and every second one adds "transmit". In the flush case three
    // ticks give four passes, because switching the flush on runs one itself: the first two
    // transmit under the flush, the third does not and the fourth does. Switched off, the second
    // pass stays silent, and the fourth transmits again. With a stop and start in between, the
    // second tick still transmits, which it would not if the count began anew.
    const std::vector<Case> cases{
        {"two ticks", {"tick", "tick", "tick"}, {"update 0", "update 0", "transmit", "update 0"}},
        {"flush runs a pass and every pass transmits",
         {"flush on", "tick", "flush on", "flush off", "tick", "tick"},
         {"update 0", "transmit", "update 0", "transmit", "update 0", "update 0", "transmit"}},
        {"switched off still counts",
         {"off", "tick", "tick", "on", "tick", "tick"},
         {"update 0", "update 0", "update 0", "update 0", "transmit"}},
        {"count survives stop and start", {"tick", "stop", "start", "tick"}, {"update 0", "update 0", "transmit"}},
        {"a final stop with nothing pending updates the queue", {"final"}, {"update 0"}},
        {"a saving pass queues the devices again", {"pending", "tick"}, {"update 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a pass count of zero and an empty call list.
        Fresh();
        for (const std::string& step : c.steps) {
            if (step == "tick")
                processor->AutoSaveTick();
            else if (step == "flush on" || step == "flush off")
                processor->SaveToDevicesFlush(step == "flush on");
            else if (step == "off" || step == "on")
                processor->SetSaveToDevicesEnabled(step == "on");
            else if (step == "stop" || step == "final")
                processor->stop(step == "final");
            else if (step == "start")
                processor->start();
            else if (step == "pending")
                Pending("V");
        }
        EXPECT_EQ(devices.Calls(), c.calls);
    }
}

TEST_F(AutoSaveProcessorTest, ABusyVenueSkipsThePassAndTheNextOneSaves)
{
    Pending("Busy");
    source->busy = true;
    // The source answers false, so the pass writes no file and leaves the device queue alone as
    // well.
    processor->AutoSaveTick();
    EXPECT_FALSE(fs::exists(Data("MalvManifest.json")));
    EXPECT_TRUE(devices.Calls().empty());
    source->busy = false;
    processor->AutoSaveTick();
    EXPECT_TRUE(fs::exists(Data("MalvManifest.json")));
    // The skipped pass did not count: this is the first counted pass.
    EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"update 1"}));
}

TEST_F(AutoSaveProcessorTest, FailedWritesKeepThePreviousCopyAndTheSavePending)
{
    Pending("First");
    processor->AutoSaveTick();
    const std::string manifest = Get(Data("MalvManifest.json"));

    // The archive cannot be written: no manifest names it, the venue stays pending.
    Pending("Second");
    // A folder under the file's name makes the write fail even for root, whom permissions would
    // not stop. The entry inside keeps it from being removed like an empty folder.
    fs::remove(Data("recovery.zip"));
    fs::create_directories(Data("recovery.zip") / "blocked");
    fs::remove(Data("RecoveryInfo.json"));
    fs::create_directories(Data("RecoveryInfo.json") / "blocked");
    clock = 5000;
    processor->AutoSaveTick();
    EXPECT_EQ(Get(Data("MalvManifest.json")), manifest);
    EXPECT_EQ(source->failures, 1);
    EXPECT_TRUE(source->pending);
    // One event although both names are blocked: after a failed archive the recovery info is not
    // tried.
    EXPECT_EQ(raised, std::vector<int>{4011});
    // The failed pass saved nothing, hence "update 0", but it counts as the second pass and
    // transmits.
    EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"update 1", "update 0", "transmit"}));

    // Writable again: the next pass saves what was pending.
    fs::remove_all(Data("recovery.zip"));
    // The recovery info's name is still blocked, which does not keep the archive and the manifest
    // from being written.
    processor->AutoSaveTick();
    EXPECT_EQ(Get(Data("MalvManifest.json")),
              R"({"fileversion":"1.8","format":".malv","name":"Second","timestamp":5000})");
    EXPECT_FALSE(source->pending);
}

// A save removes the recovery info and leaves the last copy, which is older than the saved venue.
// While the next copy cannot be written the info is not written either: a restart would offer
// that older copy. It stays due, and follows the first copy that is written.
TEST_F(AutoSaveProcessorTest, TheRecoveryInfoWaitsForACopyThatIsWritten)
{
    Pending("Hall");
    processor->AutoSaveTick();
    ASSERT_TRUE(fs::exists(Data("MalvManifest.json")));
    processor->DeleteRecoveryInfoFile(); // saved

    Pending("Hall", Q(documentsPath)); // edited after the save
    fs::remove(Data("recovery.zip"));
    fs::create_directories(Data("recovery.zip") / "blocked");
    clock = 5000;
    processor->AutoSaveTick();
    EXPECT_FALSE(fs::exists(Data("RecoveryInfo.json")));
    QString name, path;
    std::int64_t timestamp = 0;
    // The older archive and its manifest are still there; the absent info is what keeps them from
    // being offered.
    EXPECT_FALSE(processor->GetRecoveryFileInfo(name, path, timestamp));
    EXPECT_TRUE(source->pending);
    // Both flags are set again, so the next pass owes the copy and the info together.
    EXPECT_TRUE(source->recoveryInfoPending);
    EXPECT_EQ(raised, std::vector<int>{4011});

    fs::remove_all(Data("recovery.zip"));
    processor->AutoSaveTick();
    EXPECT_EQ(Get(Data("RecoveryInfo.json")), R"({"lastSavedPath":")" + documentsPath.string() + R"("})");
    ASSERT_TRUE(processor->GetRecoveryFileInfo(name, path, timestamp));
    EXPECT_EQ(name, "Hall");
    // The time of the new copy, not the 1234 of the one made before the save.
    EXPECT_EQ(timestamp, 5000);
}

// The recovery info that could not be written stays due: every pass tries it again, the failure is
// reported once, and the first pass that can write it does.
TEST_F(AutoSaveProcessorTest, ARecoveryInfoThatFailedIsWrittenAtTheNextPassThatCan)
{
    Pending("Hall", Q(documentsPath));
    // Only the info is blocked here, so the first pass writes the archive and the manifest, and
    // the later passes have just the info to do.
    fs::create_directories(Data("RecoveryInfo.json") / "blocked");
    processor->AutoSaveTick();
    processor->AutoSaveTick();
    processor->AutoSaveTick();
    EXPECT_EQ(source->recoveryInfoFailures, 3);
    EXPECT_TRUE(source->recoveryInfoPending);
    EXPECT_EQ(raised, std::vector<int>{4011}) << "one event for one cause, not one a pass";

    fs::remove_all(Data("RecoveryInfo.json"));
    processor->AutoSaveTick();
    EXPECT_EQ(Get(Data("RecoveryInfo.json")), R"({"lastSavedPath":")" + documentsPath.string() + R"("})");
    EXPECT_FALSE(source->recoveryInfoPending);
    QString name, path;
    std::int64_t timestamp = 0;
    EXPECT_TRUE(processor->GetRecoveryFileInfo(name, path, timestamp));
    EXPECT_EQ(name, "Hall");

    // A later failure is a new one: reported again.
    {
        std::lock_guard<std::mutex> hold(source->lock);
        // The venue is still dirty from Pending but no longer pending, so this asks for the
        // recovery info alone.
        source->recoveryInfoPending = true;
    }
    fs::remove(Data("RecoveryInfo.json"));
    fs::create_directories(Data("RecoveryInfo.json") / "blocked");
    processor->AutoSaveTick();
    // The successful write in between ended the first failure, so the same code is reported a
    // second time.
    EXPECT_EQ(raised, (std::vector<int>{4011, 4011}));
}

// What a killed write left of the recovery files goes when autosave starts; nothing else does.
TEST_F(AutoSaveProcessorTest, StrayTemporariesOfKilledWritesGoWhenAutosaveStarts)
{
    // A stray is a recovery file's name followed by a dot and six letters or digits. The kept
    // names each miss that in one way: no suffix, a suffix of four letters, something after the
    // six, or a name that is no recovery file's.
    const std::vector<std::string> strays{"recovery.zip.Ab12Cd", "recovery.malv.x1Y2z3", "MalvManifest.json.QwErTy",
                                          "RecoveryInfo.json.000000"};
    const std::vector<std::string> kept{"recovery.zip", "recovery.zip.keep", "recovery.zip.Ab12Cd.old",
                                        "Show.malv.abcdef", "notes.txt"};
    for (const std::string& name : strays)
        Put(Data(name.c_str()), "partial");
    for (const std::string& name : kept)
        Put(Data(name.c_str()), "kept");
    processor->start();
    // A stop that is not final writes nothing, so what is gone from the folder was removed by
    // start.
    processor->stop(false);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DataEntries(), expected);
}

TEST_F(AutoSaveProcessorTest, AFinalStopWritesTheQueuedSnapshotWithoutAskingTheVenue)
{
    QSignalSpy stopped(processor.get(), &AutoSaveProcessor::stopped);
    processor->start();
    EXPECT_TRUE(processor->IsRunning());
    processor->SetFinalSnapshot(R"({"version":"1.8","old":true})", "Outgoing", "");
    // The source's count must not move: the final snapshot is complete in itself and the venue
    // need not be asked for it.
    const int before = source->taken;
    processor->stop(true);
    EXPECT_FALSE(processor->IsRunning());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(source->taken, before);
    EXPECT_EQ(OnlyEntry(Data("recovery.zip")).second, R"({"version":"1.8","old":true})");
    EXPECT_EQ(Get(Data("MalvManifest.json")),
              R"({"fileversion":"1.8","format":".malv","name":"Outgoing","timestamp":1234})");
    // Used once: the next final stop has none.
    clock = 2000;
    // Had the snapshot been used again, the manifest would now say 2000.
    processor->stop(true);
    EXPECT_EQ(Get(Data("MalvManifest.json")),
              R"({"fileversion":"1.8","format":".malv","name":"Outgoing","timestamp":1234})");
    processor->stop(false);
    // The first final stop saves, the second is the second counted pass and so transmits, and the
    // plain stop adds no call.
    EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"update 1", "update 0", "transmit"}));
    // Each stop reports, including the two that found the timer already stopped.
    EXPECT_EQ(stopped.count(), 3);
}

TEST_F(AutoSaveProcessorTest, TheRecoveryInfoReadsBackOnlyForAUsableCopy)
{
    Put(documentsPath / "Kept.malv", "saved");
    const std::string kept = R"({"lastSavedPath":")" + documentsPath.string() + R"("})";
    struct Case {
        const char* name;
        std::optional<std::string> info;
        std::optional<std::string> manifest;
        bool found;
        QString venueName;
        QString lastSavedPath;
        std::int64_t timestamp;
    };
    // The saved path is given back only while the named venue's file is in it: Kept.malv exists,
    // Gone.malv does not. Versions are compared part by part: 1.10 would pass as the decimal 1.1,
    // but its second part, 10, is above 8, so it is refused like 1.9 and 1.8.1, while 1.7 is
    // accepted. A timestamp of 77.9 is cut to 77.
    const std::vector<Case> cases{
        {"kept", kept, R"({"fileversion":"1.8","format":".malv","name":"Kept","timestamp":77.9})", true, "Kept",
         Q(documentsPath), 77},
        {"older format", kept, R"({"fileversion":"1.7","name":"Kept","timestamp":5})", true, "Kept", Q(documentsPath),
         5},
        {"vanished file", kept, R"({"fileversion":"1.8","name":"Gone","timestamp":5})", true, "Gone", "", 5},
        {"never saved", R"({})", R"({"fileversion":"1.8","name":"Untitled","timestamp":5})", true, "Untitled", "", 5},
        {"1.9", kept, R"({"fileversion":"1.9","name":"Kept","timestamp":5})", false, "", "", 0},
        {"1.10", kept, R"({"fileversion":"1.10","name":"Kept","timestamp":5})", false, "", "", 0},
        {"1.8.1", kept, R"({"fileversion":"1.8.1","name":"Kept","timestamp":5})", false, "", "", 0},
        {"no name", kept, R"({"fileversion":"1.8","timestamp":5})", false, "", "", 0},
        {"empty name", kept, R"({"fileversion":"1.8","name":"","timestamp":5})", false, "", "", 0},
        {"no timestamp", kept, R"({"fileversion":"1.8","name":"Kept"})", false, "", "", 0},
        {"not an object", kept, R"(["fileversion","name","timestamp"])", false, "", "", 0},
        {"no manifest", kept, std::nullopt, false, "", "", 0},
        {"no info", std::nullopt, R"({"fileversion":"1.8","name":"Kept","timestamp":5})", false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go first, so that a case without one does not find the one from the case
        // before.
        fs::remove(Data("RecoveryInfo.json"));
        fs::remove(Data("MalvManifest.json"));
        if (c.info)
            Put(Data("RecoveryInfo.json"), *c.info);
        if (c.manifest)
            Put(Data("MalvManifest.json"), *c.manifest);
        QString name, path;
        std::int64_t timestamp = -1;
        EXPECT_EQ(processor->GetRecoveryFileInfo(name, path, timestamp), c.found);
        if (c.found) {
            EXPECT_EQ(name, c.venueName);
            EXPECT_EQ(path, c.lastSavedPath);
            EXPECT_EQ(timestamp, c.timestamp);
        }
    }
    // A copy that cannot be used is no error: none of the cases raised an event.
    EXPECT_TRUE(raised.empty());
    // No archive to unpack: event 3008.
    QString folderOut, baseName;
    EXPECT_FALSE(processor->UnzipRecoveryFile(folderOut, baseName));
    EXPECT_EQ(raised, std::vector<int>{3008});
}

// The timer runs on the worker thread the processor lives on; stop ends it.
TEST_F(AutoSaveProcessorTest, StartedOnItsThreadItPassesUntilStopped)
{
    QThread worker;
    processor->SetInterval(10);
    // From here on the processor's slots must run on the worker, so the test reaches them through
    // signals and queued calls.
    processor->moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, processor.get(), &AutoSaveProcessor::start);
    std::atomic<int> stopped{0};
    // The counter is raised directly on the thread that emits, which is why it is atomic and why
    // this thread needs no event loop.
    QObject::connect(
        processor.get(), &AutoSaveProcessor::stopped, processor.get(), [&stopped] { ++stopped; }, Qt::DirectConnection);
    Pending("Threaded");
    worker.start();
    // Passes follow one another on one thread, so by the third snapshot the first pass has
    // finished its files and the manifest can be checked at once.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return source->taken >= 3; }));
    EXPECT_TRUE(fs::exists(Data("MalvManifest.json")));
    // Queued because a timer has to be stopped on the thread it runs on.
    QMetaObject::invokeMethod(processor.get(), "stop", Qt::QueuedConnection, Q_ARG(bool, false));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return stopped == 1; }));
    const int after = source->taken;
    // Five intervals of 10 ms, in which a timer still running would have taken another snapshot.
    QThread::msleep(50);
    EXPECT_EQ(source->taken, after);
    // The thread ends before the fixture destroys the processor from this one.
    worker.quit();
    worker.wait();
}

// Shut-down while a pass waits for a busy venue: the final snapshot queued ahead of the stop is
// still written before the thread ends.
TEST_F(AutoSaveProcessorTest, AStopWhileAPassWaitsForTheVenueStillWritesTheFinalSnapshot)
{
    QThread worker;
    processor->SetInterval(10);
    processor->moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, processor.get(), &AutoSaveProcessor::start);
    // Set before the thread starts, so that the very first pass is caught.
    source->held = true;
    worker.start();
    // Once this holds, the pass is inside TakeSnapshot and the worker cannot deliver queued calls
    // until it is released.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return source->holding.load(); }));
    const QByteArray last = R"({"venueDataModel":{"last":true},"audioSettings":{},"version":"1.8"})";
    // Queued behind the held pass and ahead of the stop; queued calls are delivered in the order
    // they were posted, so the stop finds the snapshot.
    QMetaObject::invokeMethod(processor.get(), "SetFinalSnapshot", Qt::QueuedConnection, Q_ARG(QByteArray, last),
                              Q_ARG(QString, QStringLiteral("Closing")), Q_ARG(QString, QString()));
    // The release comes from another thread because StopAutoSave keeps this one waiting for the
    // worker, which is itself held. The 100 ms give the stop time to be asked for first.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        source->held = false;
    });
    StopAutoSave(*processor, worker);
    release.join();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(OnlyEntry(Data("recovery.zip")).second, last.toStdString());
    EXPECT_NE(TestSupport::ReadFile(Data("MalvManifest.json")).find(R"("name":"Closing")"), std::string::npos);
}

} // namespace

namespace {

// Carries the shared folder's path into the child process; the child's test skips itself when it
// is unset.
constexpr const char* KillFolderVariable = "MALVENT_AUTOSAVE_KILL_FOLDER";
// Large enough that packing one copy takes a while and leaves time to kill the child in the
// middle.
constexpr std::size_t LargeCopyBytes = 24 * 1024 * 1024;

// Copies that take a while to pack: "copy <n>;" and bytes that do not compress.
QByteArray LargeCopy(std::int64_t n)
{
    // Made once per process and from a fixed seed, so the parent can rebuild byte for byte what
    // the child wrote.
    static const QByteArray body = [] {
        QByteArray bytes(static_cast<qsizetype>(LargeCopyBytes), '\0');
        std::uint32_t state = 2463534242u;
        for (char& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        return bytes;
    }();
    QByteArray copy = body;
    const QByteArray marker = "copy " + QByteArray::number(static_cast<qint64>(n)) + ";";
    // Overwrites the first bytes instead of inserting, so each copy has the same size: "copy 12;"
    // takes the place of the first 8 bytes.
    copy.replace(0, marker.size(), marker);
    return copy;
}

// Runs in a child: final saves of ever newer large copies until killed.
TEST_F(AutoSaveProcessorTest, DISABLED_WritesLargeCopiesUntilKilled)
{
    const QString shared = qEnvironmentVariable(KillFolderVariable);
    if (shared.isEmpty())
        GTEST_SKIP() << "the child of AKillMidWriteKeepsTheLastWholeCopy";
    QtFileSystemInterface files(shared, shared, engine.get(), nullptr);
    std::int64_t n = 0;
    // No source is needed: each final stop below has its own snapshot and does not ask the venue.
    AutoSaveProcessor writer(nullptr, shared, &files, nullptr, nullptr);
    // The copy's number serves as its time, so the manifest's timestamp tells which copy it
    // describes.
    writer.SetClock([&n] { return n; });
    for (n = 1;; ++n) {
        writer.SetFinalSnapshot(LargeCopy(n), "Large", "");
        writer.stop(true);
    }
}

TEST(AutoSaveKill, AKillMidWriteKeepsTheLastWholeCopy)
{
    TestSupport::TempFolder folder("malvent-autosave-kill");
    const fs::path data = folder.Path();
    // The killed children's own temporary folders go with this test's.
    TestSupport::TempFolder killedTemp("malvent-autosave-killed");
    int killedMidWrite = 0;
    // The kill may miss the packing, so up to ten attempts are made to get two that hit it.
    for (int attempt = 0; attempt < 10 && killedMidWrite < 2; ++attempt) {
        const pid_t child = CoreTest::SpawnSelf(
            "AutoSaveProcessorTest.DISABLED_WritesLargeCopiesUntilKilled",
            {std::string(KillFolderVariable) + "=" + data.string(), "TMPDIR=" + killedTemp.Path().string()},
            (data / "child.log").string());
        ASSERT_GT(child, 0);
        // Once a copy is whole and the next one is being packed beside it.
        auto packing = [&] {
            // The manifest is written after the archive, so its presence means that a first copy
            // is complete.
            if (!fs::exists(data / "MalvManifest.json"))
                return false;
            for (const auto& entry : fs::directory_iterator(data))
                if (entry.path().filename().string().rfind("recovery.zip.", 0) == 0)
                    return true;
            return false;
        };
        // When the wait runs out the child is killed and its files are checked all the same, but
        // the attempt does not count as a hit.
        const bool midWrite = TestSupport::WaitFor(packing, std::chrono::seconds(60));
        ::kill(child, SIGKILL);
        // The child must be gone before its files are read, or they could still change under the
        // checks.
        CoreTest::WaitExit(child);
        ASSERT_TRUE(fs::exists(data / "MalvManifest.json")) << TestSupport::ReadFile(data / "child.log");
        killedMidWrite += midWrite ? 1 : 0;

        // The archive is one whole copy; the manifest names it or the one before.
        const std::string copy = OnlyEntry(data / "recovery.zip").second;
        ASSERT_EQ(copy.size(), LargeCopyBytes);
        // "copy " is 5 characters long, so in "copy 12;" the semicolon stands at 7 and the 7 - 5 =
        // 2 characters between are "12".
        const std::int64_t packed = std::stoll(copy.substr(5, copy.find(';') - 5));
        EXPECT_EQ(copy, LargeCopy(packed).toStdString());
        const QJsonObject manifest =
            QJsonDocument::fromJson(QByteArray::fromStdString(TestSupport::ReadFile(data / "MalvManifest.json")))
                .object();
        const std::int64_t named = manifest.value("timestamp").toInteger();
        // The archive is replaced before the manifest. A kill between the two leaves, for example,
        // copy 7 in the archive and 6 in the manifest, which is allowed; any other distance is
        // not.
        EXPECT_TRUE(named == packed || named == packed - 1) << named << " for copy " << packed;
        // Emptied so that the manifest the next attempt waits for comes from its own child.
        for (const auto& entry : fs::directory_iterator(data))
            fs::remove_all(entry.path());
    }
    // Without a single kill during packing the checks above would say nothing about an interrupted
    // write.
    EXPECT_GE(killedMidWrite, 1) << "no attempt was killed while packing";
}

} // namespace
