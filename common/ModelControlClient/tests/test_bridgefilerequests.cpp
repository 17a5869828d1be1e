// The bridge's file requests on their own: a refused request is no call, a request dropped unrun
// fails once, and one that runs hands its callback on (and drops it where the device is gone).

#include "bridge/bridgefilerequests.h"
#include "bridge/driverlibrary.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Veyra::BridgeFileRequests;

struct Posted {
    bool accept = true;
    std::vector<std::function<void(Quenta::IQuentaDriver&)>> work;
    std::vector<std::string> asked;
    BridgeFileRequests requests{[this](std::function<void(Quenta::IQuentaDriver&)> item) {
                                    if (!accept)
                                        return false;
                                    work.push_back(std::move(item));
                                    return true;
                                },
                                [this](const std::string& guid) {
                                    asked.push_back(guid);
                                    return std::shared_ptr<Quenta::IDevice>();
                                }};
};

TEST(BridgeFileRequests, ARefusedRequestIsNoCallAndADroppedOneFailsOnce)
{
    using Request = std::function<bool(BridgeFileRequests&, BridgeFileRequests::FileCallback)>;
    const std::vector<std::pair<const char*, Request>> kinds{
        {"fetch",
         [](auto& r, auto cb) {
             return r.FetchFiles({"{a}"}, {{"l", "r"}}, std::move(cb));
         }},
        {"transmit",
         [](auto& r, auto cb) {
             return r.TransmitFiles({"{a}"}, {{"l", "r"}}, std::move(cb));
         }},
        {"get", [](auto& r, auto cb) { return r.GetFile("{a}", "l", "r", std::move(cb)); }},
        {"send", [](auto& r, auto cb) { return r.SendFile("{a}", "l", "r", std::move(cb)); }},
    };
    for (const auto& [name, request] : kinds) {
        Posted posted;
        std::vector<std::string> heard;
        const auto callback = [&](bool ok, const std::string& text) {
            heard.push_back((ok ? "ok " : "failed ") + text);
        };
        posted.accept = false;
        EXPECT_FALSE(request(posted.requests, callback)) << name;
        EXPECT_TRUE(heard.empty()) << name;

        posted.accept = true;
        EXPECT_TRUE(request(posted.requests, callback)) << name;
        EXPECT_TRUE(heard.empty()) << name;
        posted.work.clear(); // the driver stopped before it ran
        EXPECT_EQ(heard, (std::vector<std::string>{"failed The driver stopped before the file request ran"})) << name;
    }
}

// Run on a driver: a request for a device that is not there hands its callback on and drops it,
// as the transfers always did; it is not failed a second time.
TEST(BridgeFileRequests, ARequestThatRunsHandsItsCallbackOn)
{
    boost::asio::io_context io;
    Veyra::DriverLibrary library = Veyra::DriverLibrary::Qlink();
    Quenta::IQuentaDriver* driver = library.create(io);
    ASSERT_NE(driver, nullptr);
    Posted posted;
    int calls = 0;
    ASSERT_TRUE(posted.requests.GetFile("{gone}", "l", "r", [&](bool, const std::string&) { ++calls; }));
    ASSERT_TRUE(posted.requests.SendFile("{gone}", "l", "r", [&](bool, const std::string&) { ++calls; }));
    for (auto& work : posted.work)
        work(*driver);
    posted.work.clear();
    EXPECT_EQ(posted.asked, (std::vector<std::string>{"{gone}", "{gone}"}));
    EXPECT_EQ(calls, 0);
    library.destroy();
    library.release();
}

} // namespace
