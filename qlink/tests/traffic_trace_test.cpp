// The wire trace: its columns, the peer forms of both families, secrets masked, and nothing
// logged while it is off.

#include "driver/traffic_trace.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using Quenta::TrafficTrace;

TEST(TrafficTrace, FormatsDirectionProtocolAndPeerInColumnsAndMasksSecrets)
{
    struct Case {
        bool incoming;
        const char* protocol;
        const char* address;
        uint16_t port;
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        {true, "UDP", "127.0.0.1", 4197, "disco {}", "QDUMP   IN  UDP 127.0.0.1:4197        disco {}"},
        {false, "TLS", "::1", 3993, "get {}", "QDUMP   OUT TLS [::1]:3993            get {}"},
        {true, "TCP", "10.1.2.3", 1, R"(authenticate {"code":"c2VjcmV0"})",
         R"(QDUMP   IN  TCP 10.1.2.3:1            authenticate {"code":"***"})"},
        // A trailing newline of the line is not logged.
        {false, "TCP", "127.0.0.2", 80, "poll {}\n", "QDUMP   OUT TCP 127.0.0.2:80          poll {}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            TrafficTrace::Format(c.incoming, c.protocol, boost::asio::ip::make_address(c.address), c.port, c.line),
            c.text)
            << c.line;
}

TEST(TrafficTrace, LogsOnlyWhileSwitchedOn)
{
    // The capture has to admit Info, or the line logged while the trace is on could be missed.
    LogCapture capture(Quenta::LogLevel::Info);
    TrafficTrace trace;
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    EXPECT_FALSE(trace.IsOn());
    trace.Line(true, "UDP", loopback, 1, "first-line");
    trace.SetOn(true);
    trace.Line(true, "UDP", loopback, 1, "second-line");
    trace.SetOn(false);
    trace.Line(true, "UDP", loopback, 1, "third-line");
    EXPECT_FALSE(LogCapture::Has("first-line"));
    // This prefix stops at the port, leaving the padding to the format test.
    EXPECT_TRUE(LogCapture::Has("QDRV QDUMP   IN  UDP 127.0.0.1:1"));
    EXPECT_TRUE(LogCapture::Has("second-line"));
    EXPECT_FALSE(LogCapture::Has("third-line"));
}
