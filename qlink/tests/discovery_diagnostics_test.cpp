// Traceroute over a scripted ICMP echo, and the send-disco target read from text.

#include "discovery_test_support.h"

#include <gtest/gtest.h>

#include <deque>

namespace DiscoveryTest {
namespace {

// Answers each probe from a script: (status, source) or a failure with its error.
class ScriptedEcho : public Quenta::IIcmpEcho {
public:
    struct Step {
        bool ok;
        uint32_t statusOrError;
        const char* source;
    };
    explicit ScriptedEcho(std::vector<Step> script, bool canOpen = true)
        : steps(script.begin(), script.end()),
          openable(canOpen)
    {}

    bool Open() override
    {
        ++opened;
        return openable;
    }
    bool Send(const boost::asio::ip::address_v4& destination, const std::string& payload, int ttl, int timeoutMs,
              Reply& reply, uint32_t& error) override
    {
        probes.push_back({destination.to_string(), ttl});
        lastPayload = payload;
        lastTimeout = timeoutMs;
        if (steps.empty()) {
            error = TimedOut;
            return false;
        }
        const Step step = steps.front();
        steps.pop_front();
        if (!step.ok) {
            error = step.statusOrError;
            return false;
        }
        reply.status = step.statusOrError;
        reply.source = boost::asio::ip::make_address_v4(step.source);
        return true;
    }
    void Close() override { ++closed; }

    std::deque<Step> steps;
    bool openable;
    int opened = 0, closed = 0;
    std::vector<std::pair<std::string, int>> probes;
    std::string lastPayload;
    int lastTimeout = 0;
};

class DiagnosticsTest : public DiscoveryFixture {
protected:
    std::shared_ptr<ScriptedEcho> Script(std::vector<ScriptedEcho::Step> steps, bool canOpen = true)
    {
        auto echo = std::make_shared<ScriptedEcho>(std::move(steps), canOpen);
        service->SetIcmpEcho(echo);
        return echo;
    }
};

TEST_F(DiagnosticsTest, TracerouteCollectsEchoRepliesUpToTheDestination)
{
    const auto echo = Script({{true, Quenta::IIcmpEcho::TtlExpired, "10.0.0.1"},
                              {true, Quenta::IIcmpEcho::Success, "10.0.1.1"},
                              {true, Quenta::IIcmpEcho::Success, "10.0.2.9"}});
    std::vector<std::string> hops{"earlier"};
    EXPECT_TRUE(service->Traceroute("10.0.2.9", hops, 30));
    EXPECT_EQ(hops, (std::vector<std::string>{"earlier", "10.0.1.1", "10.0.2.9"}));
    EXPECT_TRUE(LogCapture::Has("DISC QN2074I Traceroute complete to 10.0.2.9 in 3 hops"));
    ASSERT_EQ(echo->probes.size(), 3u);
    EXPECT_EQ(echo->probes[2], std::make_pair(std::string("10.0.2.9"), 3));
    EXPECT_EQ(echo->lastPayload, std::string("Data") + std::string(28, '\0'));
    EXPECT_EQ(echo->lastTimeout, 1000);
    EXPECT_EQ(echo->closed, 1);
}

TEST_F(DiagnosticsTest, OneHopIsWrittenInTheSingular)
{
    Script({{true, Quenta::IIcmpEcho::Success, "127.0.0.1"}});
    std::vector<std::string> hops;
    EXPECT_TRUE(service->Traceroute("127.0.0.1", hops, 4));
    EXPECT_TRUE(LogCapture::Has("DISC QN2074I Traceroute complete to 127.0.0.1 in 1 hop"));
    EXPECT_FALSE(LogCapture::Has("in 1 hops"));
}

TEST_F(DiagnosticsTest, TracerouteEndsOnFailuresAndLimits)
{
    struct Case {
        std::vector<ScriptedEcho::Step> steps;
        int maxHops;
        const char* log; // empty: nothing logged
        std::size_t probes;
    };
    const std::vector<Case> cases = {
        {{}, 0, "", 0},
        {{{false, Quenta::IIcmpEcho::TimedOut, ""}},
         5,
         "DISC QN2097W IcmpSendEcho2 failed with IP_REQ_TIMED_OUT (11010)",
         1},
        {{{false, 13, ""}}, 5, "DISC QN2097E IcmpSendEcho2 failed with error (13)", 1},
        {{{true, Quenta::IIcmpEcho::DestinationNetUnreachable, "10.0.0.1"}}, 5, "DISC QN20A2I Host unreachable", 1},
        {{{true, Quenta::IIcmpEcho::DestinationHostUnreachable, "10.0.0.1"}}, 5, "DISC QN20A1I Host unreachable", 1},
        {{{true, Quenta::IIcmpEcho::TimedOut, "10.0.0.1"}}, 5, "DISC QN2059I Request timed out", 1},
        {{{true, Quenta::IIcmpEcho::TtlExpired, "10.0.0.1"}, {true, Quenta::IIcmpEcho::TtlExpired, "10.0.0.2"}},
         2,
         "",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        LogCapture::Clear();
        const auto echo = Script(c.steps);
        std::vector<std::string> hops;
        EXPECT_FALSE(service->Traceroute("10.9.9.9", hops, c.maxHops));
        EXPECT_TRUE(hops.empty());
        EXPECT_EQ(echo->probes.size(), c.probes);
        EXPECT_EQ(echo->closed, 1);
        if (*c.log) {
            EXPECT_TRUE(LogCapture::Has(c.log)) << LogCapture::All();
        } else {
            EXPECT_FALSE(LogCapture::Has("DISC QN20")) << LogCapture::All();
        }
    }
}

TEST_F(DiagnosticsTest, TracerouteRefusesWhatItCannotProbe)
{
    const auto closed = Script({}, false);
    std::vector<std::string> hops;
    EXPECT_FALSE(service->Traceroute("10.0.0.1", hops, 3));
    EXPECT_TRUE(LogCapture::Has("DISC QN20A0E Unable to open handle"));
    EXPECT_EQ(closed->closed, 0);
    for (const char* destination : {"::1", "host.example", "10.0.0", ""}) {
        const auto echo = Script({});
        EXPECT_FALSE(service->Traceroute(destination, hops, 3)) << destination;
        EXPECT_TRUE(echo->probes.empty());
    }
}

// The system's echo over a raw ICMP socket, where the test namespace lets the process open one.
TEST_F(DiagnosticsTest, SystemEchoTracesLoopbackInOneHop)
{
    auto echo = Quenta::MakeSystemIcmpEcho();
    if (!echo->Open())
        GTEST_SKIP() << "no raw ICMP socket here";
    echo->Close();
    service->SetIcmpEcho(echo);
    std::vector<std::string> hops;
    EXPECT_TRUE(service->Traceroute("127.0.0.1", hops, 3));
    EXPECT_EQ(hops, std::vector<std::string>{"127.0.0.1"});
    // A hop limit of 0 sends nothing.
    hops.clear();
    EXPECT_FALSE(service->Traceroute("127.0.0.1", hops, 0));
    EXPECT_TRUE(hops.empty());
}

TEST_F(DiagnosticsTest, SendDiscoTargetFromText)
{
    struct Case {
        const char* text;
        bool ok;
        const char* address; // after the call
        uint16_t port;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", true, "192.168.1.20", 4197, ""},
        {"192.168.1.20:5000", true, "192.168.1.20", 5000, ""},
        {"192.168.1.20:70000", false, "192.168.1.20", 5000, "DISC QN2005E Port out of range (70000)"},
        {"192.168.1.20:x", false, "192.168.1.20", 5000, "DISC QN2006E Invalid port (x)"},
        {"192.168.1.20:99999999999", false, "192.168.1.20", 5000, "DISC QN2006E Invalid port (99999999999)"},
        {"192.168.1.20:-1", false, "192.168.1.20", 5000, "DISC QN2005E Port out of range (-1)"},
        {"device.local:4197", false, "192.168.1.20", 5000, "DISC QN2004E Invalid IP address (device.local)"},
        {"fe80::1%1", true, "fe80::1%lo", 4197, ""}, // interface 1 is loopback in the test namespace
        {"[fe80::2]:6000", true, "fe80::2", 6000, ""},
        {"[::1]", true, "::1", 4197, ""},
        {"[::1", false, "::1", 4197, "DISC QN2004E Invalid IP address ([::1)"},
        {" 10.1.1.1: +4300", false, "::1", 4197, "DISC QN2004E Invalid IP address ( 10.1.1.1)"},
        {"10.1.1.1: +4300", true, "10.1.1.1", 4300, ""},
        {"", true, "0.0.0.0", 4197, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture::Clear();
        EXPECT_EQ(service->SetSendDiscoTarget(c.text), c.ok);
        const auto [address, port] = service->GetSendDiscoTarget();
        EXPECT_EQ(address.to_string(), c.address);
        EXPECT_EQ(port, c.port);
        if (*c.log) {
            EXPECT_TRUE(LogCapture::Has(c.log)) << LogCapture::All();
        }
    }
}

} // namespace
} // namespace DiscoveryTest
