// The transfer callbacks: what each report carries, one outcome per item, and callbacks that
// may replace callbacks from inside a report.

#include "services/transfer_events.h"
#include "services/transfer_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Quenta;

// Collects what the callbacks deliver, so a test can check order and counts afterwards. The two
// functions return lambdas that hold this recorder's address, not a copy. The recorder therefore
// has to stay where it is and outlive every report made through them.
struct Recorder {
    std::vector<TransferEvent> events;
    std::vector<std::pair<bool, std::string>> completions;
    TransferEventCallback Events()
    {
        return [this](const TransferEvent& event) { events.push_back(event); };
    }
    TransferCompletion Completion()
    {
        return [this](bool ok, const std::string& text) { completions.emplace_back(ok, text); };
    }
};

// Jobs hold a digest and cannot be copied or moved: they are filled in place.
void Fill(TransferJob& job, int kind, bool serverRole)
{
    // The numbers are checked again as text: reports carry the length as "1234" and the block size
    // as "512".
    job.kind = kind;
    job.serverRole = serverRole;
    job.length = 1234;
    job.blockSize = 512;
    job.checksum = "abc";
}

TEST(TransferEvents, ReportsCarryTheSidesPathAndPhase)
{
    struct Case {
        int kind;
        bool serverRole;
        int phase;
        bool success;
        std::string path;
        std::string state;
    };
    // Kind 0 is reported to the put callback and kind 1 to the get callback; phase 0 reads "begin"
    // and phase 1 "end". Only a success in the server role names the local path here: the fourth
    // row expects "/local", while the fifth, also in the server role but failing, expects
    // "/remote".
    const Case cases[] = {
        {0, false, 0, false, "/remote", "begin"}, {0, false, 1, false, "/remote", "end"},
        {1, false, 1, true, "/remote", "end"},    {0, true, 1, true, "/local", "end"},
        {1, true, 1, false, "/remote", "end"}, // a failure names the remote path in both roles
    };
    for (const Case& c : cases) {
        // Two recorders, one for each direction, so that a report sent to the wrong callback, or
        // to both, shows up.
        Recorder put;
        Recorder get;
        TransferEvents events;
        events.SetPutEventCallback(put.Events());
        events.SetGetEventCallback(get.Events());
        TransferJob job;
        Fill(job, c.kind, c.serverRole);
        TransferItem item;
        item.localPath = "/local";
        item.remotePath = "/remote";
        item.phase = c.phase;
        // The completion belongs to the item and not to a direction, so it is recorded in put for
        // the get rows too. That is why the completion checks below read put and never expected.
        item.completion = put.Completion();
        if (c.success)
            events.ReportJobSuccess(job, item);
        else
            events.ReportJobFailure(job, item, "no room");
        Recorder& expected = c.kind == 0 ? put : get;
        Recorder& other = c.kind == 0 ? get : put;
        // This has to stop the test when it fails, since events[0] is read just below.
        ASSERT_EQ(expected.events.size(), 1u) << c.kind << c.serverRole << c.phase;
        EXPECT_TRUE(other.events.empty());
        const TransferEvent& event = expected.events[0];
        EXPECT_EQ(event.path, c.path);
        EXPECT_EQ(event.state, c.state);
        EXPECT_EQ(event.length, "1234");
        EXPECT_EQ(event.blockSize, "512");
        EXPECT_EQ(event.checksum, "abc");
        EXPECT_EQ(event.error, c.success ? "" : "no room");
        // The completion runs even for the first row, which fails while still in its begin phase:
        // a failure ends the item in either phase.
        ASSERT_EQ(put.completions.size(), 1u);
        EXPECT_EQ(put.completions[0].first, c.success);
        EXPECT_EQ(put.completions[0].second, c.success ? "Success" : "no room");
    }
}

TEST(TransferEvents, AnItemEndsOnceWhateverComesLater)
{
    Recorder recorder;
    TransferEvents events;
    events.SetPutEventCallback(recorder.Events());
    TransferJob job;
    Fill(job, 0, false);
    TransferItem item;
    item.completion = recorder.Completion();
    events.ReportJobBegin(job, item);
    // The first outcome is the one that counts. The success and the second failure below must add
    // neither an event nor a completion, which leaves two events (begin, then this failure) and
    // one completion. The item itself keeps the mark, in reported.
    events.ReportJobFailure(job, item, "transfer stopped");
    events.ReportJobSuccess(job, item);
    events.ReportJobFailure(job, item, "again");
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].state, "begin");
    EXPECT_EQ(recorder.events[1].error, "transfer stopped");
    ASSERT_EQ(recorder.completions.size(), 1u);
    EXPECT_FALSE(recorder.completions[0].first);
    EXPECT_TRUE(item.reported);
}

TEST(TransferEvents, ACallbackMayReplaceTheCallbacksWhileItRuns)
{
    TransferEvents events;
    int first = 0;
    int second = 0;
    // Called with the lock held, the replacement would never return.
    events.SetProgressCallback([&](double&, const std::string&, const std::string&) {
        ++first;
        events.SetProgressCallback([&](double&, const std::string&, const std::string&) { ++second; });
    });
    // This callback removes itself, so the second block report below runs with none set and simply
    // has to return.
    events.SetBlockCallback([&](const BlockEvent&) { events.SetBlockCallback(nullptr); });
    TransferJob job;
    Fill(job, 1, false);
    TransferItem item;
    // The report of 10 runs the first callback, which installs the second; the report of 20 must
    // reach only the new one. Each counter therefore ends at 1.
    events.ReportProgress(job, item, 10);
    events.ReportProgress(job, item, 20);
    events.ReportBlock(BlockEvent{"1", 10, 512, false});
    events.ReportBlock(BlockEvent{"2", 20, 512, false});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(TransferEvents, ProgressNamesTheFileAndDevice)
{
    TransferEvents events;
    std::vector<std::string> seen;
    events.SetProgressCallback([&](double& percent, const std::string& file, const std::string& device) {
        // The cast drops the fraction, so 42.5 is recorded as 42. The file comes from the job's
        // localPath and the device from the item's deviceKey.
        seen.push_back(std::to_string(static_cast<int>(percent)) + " " + file + " " + device);
    });
    TransferJob job;
    Fill(job, 1, false);
    job.localPath = "/local/a.bin";
    TransferItem item;
    item.deviceKey = "device-1";
    events.ReportProgress(job, item, 42.5);
    EXPECT_EQ(seen, std::vector<std::string>{"42 /local/a.bin device-1"});
}

TEST(TransferEvents, CallbacksAreReplacedFromAnotherThreadWhileReportsRun)
{
    TransferEvents events;
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    // Callbacks are swapped here while the main thread reports, so setting and calling overlap.
    // How many reports find a callback depends on timing, which is why no exact count is expected.
    std::thread replacer([&] {
        for (int i = 0; i < 2000; ++i)
            events.SetBlockCallback([&](const BlockEvent&) { calls.fetch_add(1); });
        done = true;
    });
    while (!done.load())
        events.ReportBlock(BlockEvent{"1", 1, 512, false});
    replacer.join();
    // The loop above may not run even once if the replacer finishes first. After the join a
    // callback is certainly set, so this report guarantees the one call that the last check needs.
    events.ReportBlock(BlockEvent{"1", 1, 512, false});
    EXPECT_GE(calls.load(), 1);
}

} // namespace
