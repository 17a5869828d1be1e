// One firmware application's reports turned into pushes, device by device, on their own.
#include "firmwareapplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Push = FirmwareApplication::Push;

// Flattens a push to progress|status|complete|failed|message so that whole lists compare at once
// and print readably. An unset flag leaves its place empty, which keeps the positions fixed:
// progress 40 with status Flashing gives "40|Flashing|||".
std::string Shown(const Push& push)
{
    std::string text = push.progress.toStdString() + "|" + push.status.toStdString() + "|" +
                       (push.complete ? "complete" : "") + "|" + (push.failed ? "failed" : "") + "|" +
                       push.message.toStdString();
    // The device comes as a sixth part only when the push names one, so an expected text without
    // it also asserts that no device was named.
    if (!push.deviceId.isEmpty())
        text += "|" + push.deviceId.toStdString();
    return text;
}

// Hands the reports to Take in order and joins what it returns. One report may yield no push, one
// or several, so the result shows the order of the pushes but not which report caused which.
std::vector<std::string> Feed(FirmwareApplication& application, const std::vector<std::string>& reports)
{
    std::vector<std::string> pushes;
    for (const std::string& report : reports)
        for (const Push& push : application.Take(QString::fromStdString(report)))
            pushes.push_back(Shown(push));
    return pushes;
}

TEST(FirmwareApplicationTest, EachDeviceEndsOnItsOwnAndTheEndWaitsForThemAll)
{
    // A row is one application's whole life: its listed devices, the reports it takes, the pushes
    // they must give and whether it has ended afterwards.
    struct Case {
        const char* name;
        // Left empty when the request listed no devices; the first end then ends the application.
        std::vector<std::string> guids;
        std::vector<std::string> reports;
        std::vector<std::string> pushes;
        bool ended;
    };
    // In the row where both fail, g2's report comes first and gives no push, because g1 is still
    // running. g1's report then releases both failures in the order of the list, g1 before g2. A
    // success is held back in the same way: with two devices, "100|Success|complete||" appears
    // once, after the second. A progress that is not a number, such as "x", shows as 0.
    const std::vector<Case> cases{
        {"both succeed, progress passes through",
         {"g1", "g2"},
         {R"({"device_id":"g1","progress":40,"message":"Flashing"})",
          R"({"device_id":"g1","progress":100,"message":"Success"})",
          R"({"device_id":"g2","progress":100,"message":"Success"})"},
         {"40|Flashing|||", "100|Success|complete||"},
         true},
        {"the second fails after the first succeeds",
         {"g1", "g2"},
         {R"({"device_id":"g1","progress":100,"message":"Success"})",
          R"({"device_id":"g2","message":"Checking","error":"Version check failed"})"},
         {"0|Checking||failed|Version check failed|g2"},
         true},
        {"every failure names its device, in request order",
         {"g1", "g2"},
         {R"({"device_id":"g2","error":"lost"})", R"({"device_id":"g1","error":"refused"})"},
         {"0|||failed|refused|g1", "0|||failed|lost|g2"},
         true},
        {"a device's first end holds; a listed device twice is one device",
         {"g1", "g1", "g2"},
         {R"({"device_id":"g1","error":"first"})", R"({"device_id":"g1","progress":100,"message":"Success"})",
          R"({"device_id":"g2","progress":100,"message":"Success"})"},
         {"0|||failed|first|g1"},
         true},
        {"one device still running: no end",
         {"g1", "g2"},
         {R"({"device_id":"g1","progress":100,"message":"Success"})",
          R"({"device_id":"g2","progress":"x","message":"Rebooting"})"},
         {"0|Rebooting|||"},
         false},
        {"a report naming no listed device ends the application as it comes",
         {"g1", "g2"},
         {R"({"error":"Gateway stopped"})"},
         {"0|||failed|Gateway stopped"},
         true},
        {"without a list the first end is the end",
         {},
         {R"({"device_id":"g","progress":40,"message":"Transferring"})", R"({"progress":100,"message":"Success"})",
          R"({"progress":50,"message":"late"})"},
         {"40|Transferring|||", "100|Success|complete||"},
         true},
        {"a report that is no JSON object ends it",
         {"g1"},
         {"[1]", R"({"device_id":"g1","progress":100,"message":"Success"})"},
         {"0|Error||failed|Firmware update failed: Unable to parse progress response for firmware update"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh application for each row, since ends are remembered and would swallow the next
        // row's reports.
        FirmwareApplication application(c.guids);
        EXPECT_EQ(Feed(application, c.reports), c.pushes);
        // Checked apart from the pushes, which cannot show it: a row may have pushed something and
        // still be waiting for a device.
        EXPECT_EQ(application.Ended(), c.ended);
    }
}

TEST(FirmwareApplicationTest, AnAbortEndsItAndLaterReportsMakeNoPush)
{
    FirmwareApplication application({"g1"});
    // The abort hands its push back directly and does not wait for g1. The text has no sixth part,
    // so the push names no device.
    EXPECT_EQ(Shown(application.Abort()), "0|Aborting||failed|Firmware application aborted");
    EXPECT_TRUE(application.Ended());
    // g1 had not ended by itself, so without the abort this success would have given the
    // completing push.
    EXPECT_TRUE(Feed(application, {R"({"device_id":"g1","progress":100,"message":"Success"})"}).empty());
}

} // namespace
