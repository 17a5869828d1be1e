// The loopback loudspeaker simulator against a controller built on qlink: discovery by directed
// disco, TLS, authenticate, get, set, subscribe and publications, meters, the event log, presets
// and files; and nothing bound or sent outside 127.0.0.0/8.

#include "devicesim/commands.h"
#include "devicesim/simulateddevice.h"
#include "devicesim/simulator.h"
#include "qlink/messages/object_param_container.h"
#include "qlink/services/ifile_transfer_service.h"
#include "qlink/services/ifolder_modification_service.h"
#include "qlink/transport/tcpsocket.h"
#include "qlink_testsupport/device_loopback.h"

#include "testsupport/freeport.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <arpa/inet.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Every address this process binds, connects or sends to, seen at the C library's door: the
// definitions below are the ones the process's own calls (Boost.Asio's among them) bind to; each
// records the address and calls the C library's own.
namespace AddressWatch {

// Guards foreign and seen, since socket calls can come from several threads at once.
std::mutex mutex;
std::vector<std::string> foreign; // what lay outside 127.0.0.0/8 and ::1
// Counts each IP address noted, loopback or not, so that an empty foreign list can be told from a
// watch that saw nothing.
std::size_t seen = 0;

bool IsLoopbackOrAny(const sockaddr* address, bool allowAny)
{
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        const uint32_t host = ntohl(v4->sin_addr.s_addr);
        return (host >> 24) == 127 || (allowAny && host == 0);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) || (allowAny && IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            return v6->sin6_addr.s6_addr[12] == 127;
        return false;
    }
    return true; // netlink, packet and local sockets carry no IP address
}

// Runs before the real call is made, so an attempt is recorded even if the call then fails.
void Note(const char* call, const sockaddr* address, socklen_t length, bool allowAny)
{
    // A null address is normal for sends on a connected socket, whose target was noted at connect.
    // The length must cover the family field before that field is read.
    if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t)))
        return;
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6)
        return;
    // INET6_ADDRSTRLEN has room for both families; the question mark stays if the address cannot
    // be turned into text.
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    std::lock_guard<std::mutex> lock(mutex);
    ++seen;
    if (!IsLoopbackOrAny(address, allowAny))
        foreign.push_back(std::string(call) + " " + text);
}

// RTLD_NEXT looks for the name in the objects loaded after this one, which leads to the C
// library's function. Calling it by its plain name would come back to the definition below and
// recurse without end.
template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace AddressWatch

extern "C" {

// C linkage and the C library's exact signature let this definition take the place of the
// library's, also for calls made inside shared libraries.
int bind(int fd, const sockaddr* address, socklen_t length)
{
    // Looked up on the first call only; later calls reuse the pointer.
    static const auto next = AddressWatch::Next<int (*)(int, const sockaddr*, socklen_t)>("bind");
    // Of the four calls only this one lets the unspecified address pass: a socket may be bound to
    // it locally, but a target has to lie in the loopback block.
    AddressWatch::Note("bind", address, length, true);
    return next(fd, address, length);
}

int connect(int fd, const sockaddr* address, socklen_t length)
{
    static const auto next = AddressWatch::Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    AddressWatch::Note("connect", address, length, false);
    return next(fd, address, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* address, socklen_t length)
{
    static const auto next =
        AddressWatch::Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    // For an unconnected UDP socket this notes the target of each datagram; for a connected one
    // the address is null and nothing is noted.
    AddressWatch::Note("sendto", address, length, false);
    return next(fd, data, size, flags, address, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags)
{
    static const auto next = AddressWatch::Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    // A null message is not looked into but still passed on, so the caller gets the error of the
    // real call.
    if (message)
        AddressWatch::Note("sendmsg", static_cast<const sockaddr*>(message->msg_name), message->msg_namelen, false);
    return next(fd, message, flags);
}

} // extern "C"

namespace {

using TestSupport::WaitFor;

constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// A numeric parameter that a peer may set; its default is 0.
constexpr const char* kLevel = "/Audio/User/Gain/Group 3/Actual Level";
// StartAndFind gives it to the simulator as the verification code and StartAndConnect to each
// handle as the access code; the two must agree for the links to authenticate.
constexpr const char* kCode = "sim-code-1";

// Without a value the entry holds just the path, as get and subscribe need it. Only a JSON null
// counts as no value: 0 and an empty string are sent.
Quenta::ObjectParamContainer Container(const std::string& path, const Json::Value& value = Json::Value())
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    if (!value.isNull())
        entry["value"] = value;
    return Quenta::ObjectParamContainer(entry);
}

// Every value a container holds, by full path (the containers nest objects and parameters).
void CollectValues(const Json::Value& node, const std::string& base, std::map<std::string, Json::Value>& out)
{
    if (node.isArray()) {
        // Items take over the path of the node that holds the array, since an array has none of
        // its own.
        for (const auto& item : node)
            CollectValues(item, base, out);
        return;
    }
    if (!node.isObject())
        return;
    std::string path = base;
    if (node.isMember("path") && node["path"].isString()) {
        const std::string own = node["path"].asString();
        // An absolute path replaces the base and a relative one is joined to it: "User" under
        // "/Audio" gives "/Audio/User", and "Audio" under "/" or under an empty base gives
        // "/Audio", never a double slash.
        path = own.empty() || own.front() == '/' ? own : (base == "/" ? "/" + own : base + "/" + own);
    }
    // If a path occurs twice, the later value replaces the earlier one.
    if (node.isMember("value"))
        out[path] = node["value"];
    // Any other member may hold nested nodes; plain text and numbers end at the object check
    // above. The value itself is not searched, so an object given as a value stays whole.
    for (const auto& name : node.getMemberNames())
        if (name != "value" && name != "path")
            CollectValues(node[name], path, out);
}

// The map is sorted by path, so begin() is the first path in that order and not the first
// received.
std::map<std::string, Json::Value> Values(const Quenta::ObjectParamContainer& container)
{
    std::map<std::string, Json::Value> out;
    CollectValues(container.ToJson(), "", out);
    return out;
}

// The values each handle's callbacks received, by device index.
class Inbox {
public:
    void Add(std::size_t device, const Quenta::ObjectParamContainer& container)
    {
        // Unpacked before the lock is taken, so that callbacks of many devices hold each other up
        // only briefly.
        auto values = Values(container);
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [path, value] : values)
            received[device].emplace_back(path, value);
        // Counts the callback even when it carried no value, so a test can wait for the mere fact
        // of an answer.
        ++counts[device];
    }
    std::size_t Count(std::size_t device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A device not heard from yet gets an entry of 0 here, so even this read changes the map
        // and needs the lock.
        return counts[device];
    }
    // The devices that received the path with that number.
    std::size_t DevicesWith(const std::string& path, const std::function<bool(std::size_t, double)>& match)
    {
        // The match function runs with the lock held, so it must not call back into the same
        // Inbox.
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t found = 0;
        for (const auto& [device, list] : received)
            for (const auto& [p, value] : list)
                if (p == path && value.isNumeric() && match(device, value.asDouble())) {
                    // One hit is enough: a device that sent a matching value three times still
                    // counts once.
                    ++found;
                    break;
                }
        return found;
    }
    // The values come in the order received, so back() is the latest; values that are not numbers
    // are left out.
    std::vector<double> Numbers(std::size_t device, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> out;
        for (const auto& [p, value] : received[device])
            if (p == path && value.isNumeric())
                out.push_back(value.asDouble());
        return out;
    }

private:
    std::mutex mutex;
    // Repeats are kept, unlike in the map made by Values, so a test can follow how a value
    // changed.
    std::map<std::size_t, std::vector<std::pair<std::string, Json::Value>>> received;
    std::map<std::size_t, std::size_t> counts;
};

bool InLoopbackBlock(const std::string& hex, bool v6)
{
    // /proc/net lists addresses as the host-order words of the network bytes.
    auto word = [&](std::size_t index) {
        // Eight hex digits make one word. Stored back as a number it has the original bytes in
        // memory again: on a little-endian machine 0100007F becomes 7F 00 00 01, which is
        // 127.0.0.1.
        return static_cast<uint32_t>(std::stoul(hex.substr(index * 8, 8), nullptr, 16));
    };
    if (!v6) {
        const uint32_t address = word(0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
        // Zero is the unspecified address, which the tables show for the remote end of a listening
        // socket.
        return address == 0 || bytes[0] == 127;
    }
    uint32_t words[4];
    for (std::size_t i = 0; i < 4; ++i)
        words[i] = word(i);
    // Seen as bytes, the four words give the sixteen address bytes in network order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    const bool zero = std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; });
    const bool loopback = std::all_of(bytes, bytes + 15, [](unsigned char b) { return b == 0; }) && bytes[15] == 1;
    // A mapped IPv4 address is ten zero bytes, two of FF and then the four IPv4 bytes; 127.x.x.x
    // passes here, and so does 0.0.0.0.
    const bool mapped = std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; }) && bytes[10] == 0xFF &&
                        bytes[11] == 0xFF && (bytes[12] == 127 || (bytes[12] | bytes[13] | bytes[14] | bytes[15]) == 0);
    return zero || loopback || mapped;
}

// Every local and remote address of this network's TCP and UDP sockets that lies outside
// 127.0.0.0/8 (or ::1, or unspecified).
std::vector<std::string> ForeignSocketAddresses()
{
    // The tables cover the whole network namespace, so the sockets of other processes in it are
    // checked too.
    std::vector<std::string> foreign;
    for (const auto& [file, v6] : std::vector<std::pair<std::string, bool>>{
             {"/proc/net/tcp", false}, {"/proc/net/udp", false}, {"/proc/net/tcp6", true}, {"/proc/net/udp6", true}}) {
        // Where a table does not exist, as with IPv6 switched off, the reads below fail and it
        // adds nothing.
        std::ifstream in(file);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote;
            // The first three columns are the slot number and the local and remote ends, each
            // written as hex address, colon, hex port.
            fields >> slot >> local >> remote;
            for (const std::string& endpoint : {local, remote}) {
                const std::string hex = endpoint.substr(0, endpoint.find(':'));
                // The length is checked first, so InLoopbackBlock cuts its words from a string
                // long enough for them; an address of another length is reported as foreign.
                if (hex.size() != (v6 ? 32u : 8u) || !InLoopbackBlock(hex, v6))
                    foreign.push_back(file + " " + endpoint);
            }
        }
    }
    return foreign;
}

// Holds both ends of each link: the simulator with its devices and a controller node whose handles
// talk to them. Tests use one index for a device and its handle.
class DeviceSimTest : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        Quenta::DriverServiceFactories::SetDiscovery({});
    }

    // Starts the simulator and a controller on 127.0.0.1, finds every device by a disco to its
    // address and port, connects each over TLS and authenticates with the code.
    void StartAndConnect(DeviceSim::Options options)
    {
        // A fatal failure inside the helper would only leave the helper; the macro stops here too,
        // before handles that may be null are used.
        ASSERT_NO_FATAL_FAILURE(StartAndFind(std::move(options)));
        for (std::size_t i = 0; i < handles.size(); ++i) {
            // The code is set before the link is opened, so it is at hand when the device asks for
            // authentication.
            handles[i]->SetAccessCode(kCode);
            handles[i]->Connect(false);
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                // TLS is started only once all links are up, so a device that takes no connection
                // is reported as that and not as a failed handshake.
                for (auto& handle : handles)
                    if (!handle->IsConnected() || handle->GetNetState() != Quenta::NetStateConnected)
                        return false;
                return true;
            },
            std::chrono::seconds(90)))
            << "not every device took the connection";
        for (auto& handle : handles)
            handle->StartTls();
        ASSERT_TRUE(WaitFor(
            [&] {
                for (auto& handle : handles) {
                    // Taken once into a local, so that the null check and the question below
                    // concern the same socket even if the link drops in between.
                    const auto socket = handle->GetConnectedSocket();
                    if (!handle->IsEncrypted() || !socket || !socket->IsAuthenticated())
                        return false;
                }
                return true;
            },
            std::chrono::seconds(90)))
            << "not every device completed TLS and authenticate";
    }

    // Starts the simulator and a controller on 127.0.0.1 and finds every device by a disco to its
    // address and port; none is connected yet.
    void StartAndFind(DeviceSim::Options options)
    {
        // The options are a copy, so the folder and the code set here do not change the caller's.
        options.workFolder = (folder / "sim").string();
        options.verificationCode = kCode;
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        // The controller keeps to the block as well, so that the address watch covers the process.
        controller = std::make_unique<DeviceTest::Node>(DeviceTest::Tree("ctl-1", kControllerGuid), "127.0.0.1", 0,
                                                        std::string(), std::string(), false);
        ASSERT_TRUE(controller->listening);
        const auto service = controller->Discovery();
        ASSERT_TRUE(service);
        service->SetPort(std::to_string(controller->port));
        const std::string network =
            controller->driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
        const auto devices = simulator->Devices();
        // Null marks a device not found yet. The slots follow the simulator's order, whatever
        // order the answers come in.
        handles.assign(devices.size(), nullptr);
        // Starts at the present time, so the first pass sends at once; after that a request is
        // repeated about every 300 ms, since a datagram may be lost.
        auto next = std::chrono::steady_clock::now();
        const bool found = WaitFor(
            [&] {
                bool all = true;
                const bool resend = std::chrono::steady_clock::now() >= next;
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    if (!handles[i])
                        handles[i] = controller->Device(devices[i].name);
                    // A found device is not asked again; only those still missing get another
                    // request.
                    if (handles[i])
                        continue;
                    all = false;
                    if (resend)
                        service->SendDiscoRequestTo(boost::asio::ip::make_address(devices[i].address), devices[i].port,
                                                    network);
                }
                // Moved on after the pass, so that all missing devices are asked in the same
                // round.
                if (resend)
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                return all;
            },
            std::chrono::seconds(90));
        ASSERT_TRUE(found) << "not every device answered discovery";
        // The handles were looked up by name; the GUID shows that each one really belongs to the
        // device of that index.
        for (std::size_t i = 0; i < handles.size(); ++i)
            EXPECT_EQ(handles[i]->GetDeviceValues().guid, devices[i].guid);
    }

    // Links are closed and handles dropped before their controller goes, then the simulator, and
    // the folder its devices write in comes last. Everything is left empty, so SetUp may follow
    // again within one test.
    void TearDown() override
    {
        for (auto& handle : handles)
            if (handle)
                handle->Close();
        handles.clear();
        controller.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::unique_ptr<DeviceTest::Node> controller;
    // Same order as simulator->Devices().
    std::vector<std::shared_ptr<Quenta::DeviceImpl>> handles;
};

// Each step waits for all devices before the next begins, so a failure message tells how many had
// come through that step.
TEST_F(DeviceSimTest, FiftyDevicesAreFoundReadSetAndPublish)
{
    DeviceSim::Options options;
    options.count = 50;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    const std::size_t count = handles.size();
    ASSERT_EQ(count, 50u);

    // Addresses count up from the base, one device each, GUIDs apart.
    const auto devices = simulator->Devices();
    std::set<std::string> guids;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(devices[i].address, "127.0.0." + std::to_string(2 + i));
        guids.insert(devices[i].guid);
    }
    EXPECT_EQ(guids.size(), count);

    // get: every device answers with its model's default.
    Inbox got, subscribed, published, set;
    for (std::size_t i = 0; i < count; ++i) {
        auto request = Container(kLevel);
        handles[i]->GetParameter(
            request, [&got, i](Quenta::ObjectParamContainer& reply) { got.Add(i, reply); }, false, "sim");
    }
    // Only an answer of exactly 0 counts, while the failure message counts any number received;
    // the two together tell a wrong value from a missing answer.
    ASSERT_TRUE(WaitFor([&] { return got.DevicesWith(kLevel, [](std::size_t, double v) { return v == 0; }) == count; },
                        std::chrono::seconds(60)))
        << got.DevicesWith(kLevel, [](std::size_t, double) { return true; }) << " of " << count << " answered get";

    // subscribe, then set a value of each device's own: the set is answered, the model holds it,
    // and the publication comes back.
    auto wanted = [](std::size_t i) { return -1.0 - 0.5 * static_cast<double>(i % 40); };
    for (std::size_t i = 0; i < count; ++i) {
        // Both callbacks are in place before the subscription goes out, so that an early answer
        // finds them.
        handles[i]->SetSubscribeCallback(
            [&subscribed, i](const Quenta::ObjectParamContainer& c) { subscribed.Add(i, c); });
        handles[i]->SetPublishCallback([&published, i](const Quenta::ObjectParamContainer& c) { published.Add(i, c); });
        auto subscription = Container(kLevel);
        handles[i]->Subscribe(subscription);
    }
    // A set that overtook its subscription might not be published to this controller, so all
    // subscriptions must be answered first.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (std::size_t i = 0; i < count; ++i)
                if (subscribed.Count(i) == 0)
                    return false;
            return true;
        },
        std::chrono::seconds(60)));
    for (std::size_t i = 0; i < count; ++i) {
        // Device 0 gets -1.0, device 1 gets -1.5, and so on down to -20.5 for device 39; device 40
        // starts again at -1.0. None equals the default of 0, so each set is a real change, and
        // steps of 0.5 are exact in a double, so the comparison with == holds.
        auto change = Container(kLevel, wanted(i));
        handles[i]->SetParameter(
            change, [&set, i](Quenta::ObjectParamContainer& reply) { set.Add(i, reply); }, false, "sim");
    }
    const auto matches = [&](std::size_t i, double v) { return v == wanted(i); };
    ASSERT_TRUE(WaitFor([&] { return published.DevicesWith(kLevel, matches) == count; }, std::chrono::seconds(60)))
        << published.DevicesWith(kLevel, matches) << " of " << count << " published the set value";
    EXPECT_EQ(set.DevicesWith(kLevel, matches), count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        // Asks the model directly, so a value that was only echoed and not stored would be
        // noticed.
        ASSERT_TRUE(simulator->GetValue(i, kLevel, text, "number"));
        EXPECT_DOUBLE_EQ(std::stod(text), wanted(i)) << i;
    }

    // A device-side change reaches the subscriber too.
    ASSERT_TRUE(simulator->SetValue(7, kLevel, "-12.5", "number"));
    EXPECT_TRUE(WaitFor([&] {
        // The latest value is what counts, as the list already holds the -4.5 set on this device
        // before.
        const auto numbers = published.Numbers(7, kLevel);
        return !numbers.empty() && numbers.back() == -12.5;
    }));

    // Nothing is bound or connected outside 127.0.0.0/8, nor sent anywhere else.
    const auto foreign = ForeignSocketAddresses();
    // gtest evaluates the message only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(foreign.empty()) << foreign.front();
    // Held to the end of the test, since the simulator and the controller are still running and
    // may make further socket calls.
    std::lock_guard<std::mutex> lock(AddressWatch::mutex);
    // For 50 devices that is more than 100 addresses. Too few would mean that the calls do not
    // pass through the definitions above, and the empty list checked below would prove nothing.
    EXPECT_GT(AddressWatch::seen, 2 * count) << "the address watch saw no traffic";
    std::string list;
    for (const std::string& entry : AddressWatch::foreign)
        list += entry + "\n";
    EXPECT_TRUE(AddressWatch::foreign.empty()) << list;
}

TEST_F(DeviceSimTest, EachDeviceShowsItsOwnCertificateAndTheLibraryProtocolVersion)
{
    DeviceSim::Options options;
    options.count = 3;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options)); // TLS is up with every device
    const auto devices = simulator->Devices();
    // Equal certificates would fall together in the set, so its size shows whether each device has
    // its own.
    std::set<std::string> certificates;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The certificate the device's TLS context presents in a handshake.
        X509* presented = SSL_CTX_get0_certificate(simulator->Device(i)->Driver().GetTlsContext().native_handle());
        // The pointer is only lent by the context, which still owns the certificate, so it is not
        // freed here.
        ASSERT_NE(presented, nullptr) << i;
        // Filled with zeros, so that a subject without a common name reads as an empty string and
        // fails the comparison.
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(presented), NID_commonName, name, sizeof name);
        EXPECT_EQ(std::string(name), devices[i].guid) << i;
        certificates.insert(simulator->Device(i)->Driver().GetCertificate());
    }
    EXPECT_EQ(certificates.size(), devices.size());

    // Written by the library at start, read back over the wire.
    std::mutex mutex;
    std::map<std::size_t, std::string> versions;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        auto request = Container("/configuration/device/protocolversion");
        handles[i]->GetParameter(
            request,
            [&, i](Quenta::ObjectParamContainer& reply) {
                for (const auto& [path, value] : Values(reply))
                    if (path == "/configuration/device/protocolversion" && value.isString()) {
                        std::lock_guard<std::mutex> lock(mutex);
                        // Kept by device index, so the size of the map counts devices that
                        // answered and not answers.
                        versions[i] = value.asString();
                    }
            },
            false, "sim");
    }
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return versions.size() == handles.size();
    }));
    for (const auto& [device, version] : versions)
        EXPECT_EQ(version, "1.16.1.26") << device;
}

TEST_F(DeviceSimTest, MetersChangeAtTheChosenRate)
{
    DeviceSim::Options options;
    options.count = 2;
    // At 20 updates a second, the six publications awaited below take about 0.3 seconds.
    options.meterRateHz = 20;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    const auto& meters = simulator->Device(1)->Storage().MeterPaths();
    ASSERT_FALSE(meters.empty()) << "the model has no numeric sensors";
    // The meters are read-only to a peer.
    Inbox set;
    // The value is chosen so that it can be recognised: the answer to this write must not carry
    // -3.
    auto write = Container(meters.front(), -3.0);
    handles[1]->SetParameter(
        write, [&set](Quenta::ObjectParamContainer& reply) { set.Add(1, reply); }, false, "sim");

    Inbox published;
    handles[1]->SetPublishCallback([&published](const Quenta::ObjectParamContainer& c) { published.Add(1, c); });
    auto subscription = Container(meters.front());
    handles[1]->Subscribe(subscription);
    const uint64_t ticksBefore = simulator->MeterTicks();
    // Publications follow the updates, each a new value.
    ASSERT_TRUE(WaitFor([&] { return published.Numbers(1, meters.front()).size() >= 6; }, std::chrono::seconds(10)));
    const auto numbers = published.Numbers(1, meters.front());
    // Five different values among at least six leave room for one repeat, while a meter that
    // stands still fails.
    EXPECT_GE(std::set<double>(numbers.begin(), numbers.end()).size(), 5u);
    // One less than the publications awaited, as the first may stem from an update made before the
    // count was read.
    EXPECT_GE(simulator->MeterTicks(), ticksBefore + 5);
    // The answer has to be there before it is examined; otherwise a missing one would pass for a
    // refused write.
    ASSERT_TRUE(WaitFor([&] { return set.Count(1) == 1; }));
    EXPECT_EQ(set.DevicesWith(meters.front(), [](std::size_t, double v) { return v == -3.0; }), 0u);
}

TEST_F(DeviceSimTest, EventLogRowsReachTheLogSubscriber)
{
    DeviceSim::Options options;
    options.count = 2;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    std::mutex mutex;
    std::vector<std::string> rows;
    handles[0]->SetLogCallback(
        [&](uint64_t seqno, int64_t, uint32_t priority, const std::string& category, const std::string& event) {
            std::lock_guard<std::mutex> lock(mutex);
            // A row is flattened into one line, so the checks below compare number, priority,
            // category and text at once.
            rows.push_back(std::to_string(seqno) + " " + std::to_string(priority) + " " + category + " " + event);
        });
    // Takes the mutex itself, so it must not be called while the test holds it.
    auto rowCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return rows.size();
    };
    // A row stored before the subscription is replayed; the next one arrives live.
    ASSERT_TRUE(simulator->AddLogRow(0, 3, "System", "Amplifier warm"));
    // A row of the other device, which must not show up in this subscription.
    ASSERT_TRUE(simulator->AddLogRow(1, 3, "System", "Other device"));
    handles[0]->SubLog(-10, 0);
    // The stored row must have arrived before the next is logged, so that the order of the two is
    // certain.
    ASSERT_TRUE(WaitFor([&] { return rowCount() == 1; }));
    ASSERT_TRUE(simulator->AddLogRow(0, 2, "Audio", "Limiter active"));
    ASSERT_TRUE(WaitFor([&] { return rowCount() == 2; }));
    std::lock_guard<std::mutex> lock(mutex);
    // The numbers start at 1 on each device: the row logged on the other one did not use any up.
    EXPECT_EQ(rows[0], "1 3 System Amplifier warm");
    EXPECT_EQ(rows[1], "2 2 Audio Limiter active");
    EXPECT_FALSE(simulator->AddLogRow(0, 5, "System", "priority out of range"));
}

TEST_F(DeviceSimTest, EventsReachTheirSubscribers)
{
    DeviceSim::Options options;
    options.count = 2;
    options.workFolder = (folder / "sim").string();
    // Started without the controller: a plain TCP client is used instead, so the lines can be
    // checked just as they are sent.
    simulator = std::make_unique<DeviceSim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->Start(error)) << error;
    const auto device = simulator->Devices()[1];
    TestSupport::RawTcpClient client;
    ASSERT_TRUE(client.Connect(device.port, device.address.c_str()));
    ASSERT_TRUE(client.Send("subscribeevent {\"path\":\"/Fault\"}\n"));
    // The events below are published only after the subscription is confirmed, or they could pass
    // before it stands.
    ASSERT_TRUE(WaitFor([&] {
        client.Poll();
        return client.Received().find("@subscribeevent") != std::string::npos;
    }));
    // A child of the subscribed path is delivered; another path and the other device's are not.
    ASSERT_TRUE(simulator->PublishEvent(1, "/Audio/Clip", "1"));
    ASSERT_TRUE(simulator->PublishEvent(0, "/Fault/Amplifier", "Elsewhere"));
    // Published last on purpose: once it has arrived, the clip event sent before it by the same
    // device would have arrived too, so its absence means something.
    ASSERT_TRUE(simulator->PublishEvent(1, "/Fault/Amplifier", "Overtemperature"));
    ASSERT_TRUE(WaitFor([&] {
        client.Poll();
        return client.Received().find("Overtemperature") != std::string::npos;
    }));
    const std::string received = client.Received();
    EXPECT_NE(received.find("event {\"path\":\"/Fault/Amplifier\""), std::string::npos) << received;
    EXPECT_EQ(received.find("/Audio/Clip"), std::string::npos) << received;
    EXPECT_EQ(received.find("Elsewhere"), std::string::npos) << received;
    // A path must begin with a slash and is bounded in length; the second one has 2001 characters.
    EXPECT_FALSE(simulator->PublishEvent(1, "relative", "x"));
    EXPECT_FALSE(simulator->PublishEvent(1, "/" + std::string(2000, 'p'), "x"));
}

TEST_F(DeviceSimTest, PresetIsStoredAndRecalledOverExec)
{
    DeviceSim::Options options;
    options.count = 2;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    Inbox published;
    handles[0]->SetPublishCallback([&published](const Quenta::ObjectParamContainer& c) { published.Add(0, c); });
    auto subscription = Container(kLevel);
    handles[0]->Subscribe(subscription);

    std::mutex mutex;
    std::vector<std::string> results;
    // Sends one command, waits for its answer and returns "ok " or "failed " followed by the
    // result; the text is empty if nothing was ever answered. Commands must go one at a time, as
    // the last entry is taken for the answer.
    auto exec = [&](const char* command, const std::vector<std::string>& arguments) {
        // Counted before the request goes out: the answer may come back before Exec returns.
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            before = results.size();
        }
        handles[0]->Exec(
            "/Presets", command, arguments, command,
            [&](const std::string&, const std::string&, bool ok, const std::string& result, const std::string&) {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(std::string(ok ? "ok " : "failed ") + result);
            });
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return results.size() > before;
        }));
        std::lock_guard<std::mutex> lock(mutex);
        return results.empty() ? std::string() : results.back();
    };
    // No reply is asked for: the set counts as done when its value is the latest one published.
    // That needs a value different from the one before, as in each call below.
    auto set = [&](double value) {
        auto change = Container(kLevel, value);
        handles[0]->SetParameter(change);
        return WaitFor([&] {
            const auto numbers = published.Numbers(0, kLevel);
            return !numbers.empty() && numbers.back() == value;
        });
    };

    auto recalled = [&](double value) {
        // Only the latest value is looked at. The -6 recalled below was already published when it
        // was first set, so a search of the whole list would succeed without any recall.
        return WaitFor([&] {
            const auto numbers = published.Numbers(0, kLevel);
            return !numbers.empty() && numbers.back() == value;
        });
    };
    // "update" stores over an existing preset only; "new" makes one.
    ASSERT_TRUE(set(-6.0));
    EXPECT_EQ(exec("update", {"Local", "", "Show A"}).rfind("failed ", 0), 0u) << results.back();
    EXPECT_EQ(exec("new", {"Local", "", "Show A"}).rfind("ok ", 0), 0u) << results.back();
    // Moves the level away from the stored -6, so that the recall has something to change back.
    ASSERT_TRUE(set(-20.0));
    EXPECT_EQ(exec("recall", {"Local", "", "Show A"}).rfind("ok ", 0), 0u) << results.back();
    // The recalled value is the model's and is published.
    EXPECT_TRUE(recalled(-6.0));
    ASSERT_TRUE(set(-9.0));
    EXPECT_EQ(exec("update", {"Local", "", "Show A"}).rfind("ok ", 0), 0u) << results.back();
    // The preset now holds -9 and the level is -1, so a published -9 can come only from the
    // updated preset, and a return to -6 would show that the update did not store.
    ASSERT_TRUE(set(-1.0));
    // The named form of the arguments reaches the same command.
    handles[0]->Exec(
        "/Presets", "recall",
        std::map<std::string, std::string>{{"preset type", "Local"}, {"group name", ""}, {"preset name", "Show A"}},
        "named", {});
    // The named form was sent without a reply callback, so its success is seen from the published
    // value alone.
    EXPECT_TRUE(recalled(-9.0));
    std::string text;
    ASSERT_TRUE(simulator->GetValue(0, "/Presets/Local/Last recalled", text, "string"));
    EXPECT_EQ(text, "Show A");
    // A preset nobody stored, and an object without commands, fail with a reason.
    EXPECT_EQ(exec("recall", {"Local", "", "Missing"}).rfind("failed ", 0), 0u);
    handles[0]->Exec(
        "/Nowhere", "recall", std::vector<std::string>{"Local", "", "Show A"}, "x",
        [&](const std::string&, const std::string&, bool ok, const std::string& result, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(std::string(ok ? "ok " : "failed ") + result);
        });
    // Earlier answers are in the list already, so the wait looks for the text of this one.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return results.back() == "failed Object not found";
    })) << results.back();
    // The other device's presets are its own.
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::exists(simulator->Devices()[0].folder + "/presets", ignored));
    EXPECT_FALSE(std::filesystem::exists(simulator->Devices()[1].folder + "/presets/Local", ignored));
}

// The first bump fixes the value; the refused ones are then measured against it.
TEST_F(DeviceSimTest, ABumpAtAParameterStepsItAndAnswersItsNewValue)
{
    DeviceSim::Options options;
    options.count = 1;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    ASSERT_TRUE(simulator->SetValue(0, kLevel, "-6", "number"));
    std::mutex mutex;
    std::vector<std::string> results;
    // Works as exec does in the preset test: the count is taken before the request goes out, and
    // the answer is the entry added after it.
    auto bump = [&](const std::vector<std::string>& arguments) {
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            before = results.size();
        }
        handles[0]->Exec(
            kLevel, "bump", arguments, std::string(),
            [&](const std::string&, const std::string&, bool ok, const std::string& result, const std::string&) {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(std::string(ok ? "ok " : "failed ") + result);
            });
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return results.size() > before;
        }));
        std::lock_guard<std::mutex> lock(mutex);
        return results.empty() ? std::string() : results.back();
    };
    const std::string up = bump({"2"});
    ASSERT_EQ(up.rfind("ok ", 0), 0u) << up;
    std::string text;
    ASSERT_TRUE(simulator->GetValue(0, kLevel, text, "number"));
    EXPECT_GT(std::stod(text), -6.0);
    // The new value follows the three characters of "ok " and has to agree with what the model
    // holds.
    EXPECT_DOUBLE_EQ(std::stod(up.substr(3)), std::stod(text));
    // Steps that are not one whole 32-bit number move nothing.
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{{"abc"}, {"2x"}, {""}, {"99999999999"}, {"1", "1"}}) {
        // The refused arguments are a word, a number with a letter behind it, an empty text, a
        // number beyond 2147483647, and two numbers that would each be fine alone.
        EXPECT_EQ(bump(refused), "failed Invalid steps") << refused.size();
        std::string after;
        ASSERT_TRUE(simulator->GetValue(0, kLevel, after, "number"));
        // Compared as text with the value left by the accepted bump, so even a change of notation
        // would show.
        EXPECT_EQ(after, text);
    }
}

// A port another program listens on is not the device's: the simulator does not start it there,
// so no peer is sent to the other program's listener by the device's discovery answer.
TEST_F(DeviceSimTest, ADeviceIsNotStartedOnAPortItCannotListenOn)
{
    boost::asio::io_context context;
    // Lives until the end of the test and so keeps the port occupied all that time.
    boost::asio::ip::tcp::acceptor other(context);
    const uint16_t taken = TestSupport::FreeLoopbackPort("127.0.0.2");
    ASSERT_NE(taken, 0);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.2"), taken);
    other.open(endpoint.protocol());
    other.bind(endpoint);
    other.listen();

    DeviceSim::Options options;
    options.count = 1;
    options.port = taken;
    options.workFolder = (folder / "busy").string();
    // A simulator apart from the fixture's, which is kept for the second half where the start
    // succeeds.
    DeviceSim::Simulator busy(options);
    std::string error;
    EXPECT_FALSE(busy.Start(error));
    // The reason names address and port, so a user can tell which device found its port occupied.
    EXPECT_NE(error.find("127.0.0.2:" + std::to_string(taken)), std::string::npos) << error;

    // On a port of its own choosing the device starts and listens where it says it does.
    options.port = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndFind(options));
    const auto devices = simulator->Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_NE(devices[0].port, taken);
    boost::asio::ip::tcp::socket probe(context);
    boost::system::error_code refused;
    // This form of connect reports through the error code and does not throw; no error means that
    // something listens at the address and port the simulator gave.
    probe.connect({boost::asio::ip::make_address(devices[0].address), devices[0].port}, refused);
    EXPECT_FALSE(refused) << refused.message();
}

// Runs the same two requests against a device with a single fault switched on, and compares what
// the requester sees with the device's own count of faults.
TEST_F(DeviceSimTest, FaultsAreMadeOnPurpose)
{
    enum class Expect { NoReply, OrderedLateReplies, Closed, RepliesAfterGarbage };
    struct Case {
        const char* name;
        DeviceSim::Faults faults;
        Expect expect;
    };
    DeviceSim::Faults drop, delay, close, malformed;
    // A rate of 1 makes the fault hit every reply, so nothing is left to chance and the counts
    // below can be checked.
    drop.dropReply = 1;
    delay.delayReply = 1;
    delay.delayMs = 150;
    close.closeConnection = 1;
    malformed.malformedLine = 1;
    for (const Case& c :
         {Case{"drop", drop, Expect::NoReply}, Case{"delay", delay, Expect::OrderedLateReplies},
          Case{"close", close, Expect::Closed}, Case{"malformed", malformed, Expect::RepliesAfterGarbage}}) {
        SCOPED_TRACE(c.name);
        DeviceSim::Options options;
        options.faults = c.faults;
        ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
        std::mutex mutex;
        std::vector<std::string> replies;
        // Two requests are made without waiting in between, so the order of the replies and the
        // fate of a request still waiting are seen as well.
        for (const char* path : {kLevel, "/configuration/device/name"}) {
            auto request = Container(path);
            handles[0]->GetParameter(
                request,
                [&](Quenta::ObjectParamContainer& reply) {
                    std::lock_guard<std::mutex> lock(mutex);
                    const auto values = Values(reply);
                    // Failed: the connection ended, or there was none left to send on.
                    const std::string text = reply.ToJson().toStyledString();
                    const bool failed = text.find(Quenta::kConnectionLostError) != std::string::npos ||
                                        text.find(Quenta::kNotConnectedError) != std::string::npos;
                    // Each entry is "failed", the path answered, or an empty text if the reply
                    // held no value. Each request names one path, so the first is the only one.
                    replies.push_back(failed ? "failed" : values.empty() ? std::string() : values.begin()->first);
                },
                false, c.name);
        }
        auto replyCount = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return replies.size();
        };
        const DeviceSim::FaultCounts& counts = simulator->Device(0)->Faults();
        switch (c.expect) {
        case Expect::NoReply:
            // This wait is meant to run out, which is why it is kept to half a second.
            EXPECT_FALSE(WaitFor([&] { return replyCount() > 0; }, std::chrono::milliseconds(500)));
            // The handle holds its next request until the first is answered.
            EXPECT_GE(counts.dropped.load(), 1u);
            break;
        case Expect::OrderedLateReplies:
            ASSERT_TRUE(WaitFor([&] { return replyCount() == 2; }));
            EXPECT_EQ(replies[0], kLevel);
            EXPECT_EQ(replies[1], "/configuration/device/name");
            // Each of the two replies was held back, and holding them back did not change their
            // order.
            EXPECT_EQ(counts.delayed.load(), 2u);
            break;
        case Expect::Closed:
            EXPECT_TRUE(WaitFor([&] { return !handles[0]->IsConnected(); }));
            // Both requests end with the connection, failed, never with a value.
            ASSERT_TRUE(WaitFor([&] { return replyCount() == 2; })) << replyCount();
            EXPECT_EQ(replies, (std::vector<std::string>{"failed", "failed"}));
            // One is enough, as the connection may be gone before the second request reaches the
            // device.
            EXPECT_GE(counts.closed.load(), 1u);
            break;
        case Expect::RepliesAfterGarbage:
            ASSERT_TRUE(WaitFor([&] { return replyCount() == 2; }));
            // One bad line for each of the two replies; neither costs the reply that belongs to it
            // nor the connection.
            EXPECT_EQ(counts.malformed.load(), 2u);
            EXPECT_TRUE(handles[0]->IsConnected());
            break;
        }
        // Each case needs a simulator started with its own faults, so the fixture is taken down
        // and set up by hand. It ends set up, ready for the TearDown that gtest calls itself.
        TearDown();
        SetUp();
    }
}

// The loudspeaker answers every read of an enumerated value from its model in the format asked: its
// number as a number, its text as a string. So does its answer to a set, also one that leaves the
// value as it was.
TEST_F(DeviceSimTest, AnEnumeratedValueIsAnsweredInTheFormatAsked)
{
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(DeviceSim::Options{}));
    const std::string mute = "/Audio/User/Ch-2/Mute/Mute";
    const auto request = [&](const char* format, const std::string& value) {
        Quenta::ContainerFormatValue values;
        // The leading slash is cut off because the container is then added below "/".
        values.AddContainer(mute.substr(1), value, format, false, false);
        Quenta::ObjectParamContainer tree;
        tree.AddContainers("/", values);
        return tree;
    };
    struct Step {
        bool set;
        const char* format;
        const char* value;
        Json::Value answered;
    };
    // The order matters, as each step builds on the value the last one left: 1 is set twice and
    // read in three formats, "UnMuted" then leaves 0, and the final set repeats that 0.
    const Step steps[] = {{true, "number", "1", 1}, {true, "number", "1", 1},
                          {false, "number", "", 1}, {false, "string", "", "Muted"},
                          {false, "norm", "", 1},   {true, "string", "UnMuted", "UnMuted"},
                          {false, "number", "", 0}, {true, "number", "0", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.set ? "set " : "get ") + step.format + " " + step.value);
        std::mutex mutex;
        std::optional<Json::Value> answer;
        const auto reply = [&](Quenta::ObjectParamContainer& tree) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto values = Values(tree);
            const auto found = values.find(mute);
            // An answer without the path is recorded as "(none)", so the step fails with a
            // readable text and not by running out of time.
            answer = found == values.end() ? Json::Value("(none)") : found->second;
        };
        auto tree = request(step.format, step.value);
        if (step.set)
            handles[0]->SetParameter(tree, reply, false, "sim");
        else
            handles[0]->GetParameter(tree, reply, false, "sim");
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return answer.has_value();
        }));
        std::lock_guard<std::mutex> lock(mutex);
        // Numbers are compared by value, since Json::Value treats the integer 1 and the real 1.0
        // as unequal. The test for a numeric type still refuses the string "1".
        if (step.answered.isNumeric())
            EXPECT_TRUE(answer->isNumeric() && answer->asDouble() == step.answered.asDouble())
                << answer->toStyledString();
        else
            EXPECT_EQ(*answer, step.answered) << answer->toStyledString();
    }
}

// A device with silent links answers discovery by UDP and takes a TCP connection, then sends not a
// byte on it: no answer to a request, no request of its own.
TEST_F(DeviceSimTest, ADeviceWithSilentLinksAnswersDiscoveryAndNeverSpeaksOnItsLink)
{
    DeviceSim::Options options;
    options.faults.silentLinks = true;
    ASSERT_NO_FATAL_FAILURE(StartAndFind(options)); // discovery is answered
    const DeviceSim::DeviceInfo device = simulator->Devices().at(0);

    TestSupport::RawTcpClient link;
    ASSERT_TRUE(link.Connect(device.port, device.address.c_str()));
    // Two requests in a single send, one of them a plain read that a normal device would answer.
    ASSERT_TRUE(link.Send("disco {}\nget {\"path\":\"/configuration/device/name\"}\n"));
    const DeviceSim::FaultCounts& counts = simulator->Device(0)->Faults();
    // Both lines must have been taken in and left unanswered first; only then does half a second
    // without data show silence and not slowness.
    ASSERT_TRUE(WaitFor([&] { return counts.silenced.load() >= 2; })) << counts.silenced.load();
    EXPECT_FALSE(WaitFor([&] { return link.Poll() || !link.Received().empty(); }, std::chrono::milliseconds(500)))
        << link.Received();
    EXPECT_TRUE(link.Received().empty());
}

// The commands a driving program gives on standard input: a value read, a device switched off and
// on that comes back holding it, and every malformed command refused with a reason.
TEST_F(DeviceSimTest, CommandsReadAValueAndRestartADeviceThatComesBackWithIt)
{
    DeviceSim::Options options;
    options.count = 2;
    options.firmwareOfflineMs = 300;
    ASSERT_NO_FATAL_FAILURE(StartAndFind(options));
    const char* location = "/configuration/device/location";
    // The two devices get different texts, so an answer from the wrong index would be seen.
    ASSERT_TRUE(simulator->SetValue(0, location, "Front of house", "string"));
    ASSERT_TRUE(simulator->SetValue(1, location, "Balcony", "string"));
    EXPECT_EQ(DeviceSim::AnswerCommand(*simulator, "get 0 /configuration/device/location"), "=value 0 Front of house");
    EXPECT_EQ(DeviceSim::AnswerCommand(*simulator, "get 1 /configuration/device/location"), "=value 1 Balcony");

    // With two devices, index 2 is the first one out of range. The last line is six characters
    // over the limit, as "get 0 " stands before the filling.
    const struct {
        std::string line;
        std::string answer;
    } refused[] = {
        {"", "=error unknown command"},
        {"frobnicate 0", "=error unknown command"},
        {"get", "=error get <index> <path>"},
        {"get 0", "=error get <index> <path>"},
        {"get 2 /configuration/device/location", "=error get <index> <path>"},
        {"get -1 /configuration/device/location", "=error get <index> <path>"},
        {"get 99999999999 /configuration/device/location", "=error get <index> <path>"},
        {"get 0 /No/Such/Path", "=error no value at /No/Such/Path"},
        {"restart", "=error restart <index>"},
        {"restart 2", "=error restart <index>"},
        {"restart 0 now", "=error restart <index>"},
        {"get 0 " + std::string(DeviceSim::kMaxCommandLine, 'x'), "=error line too long"},
    };
    // The message is cut to 40 characters to keep the overlong line out of the test's output.
    for (const auto& entry : refused)
        EXPECT_EQ(DeviceSim::AnswerCommand(*simulator, entry.line), entry.answer) << entry.line.substr(0, 40);

    // Copied before the restart, so the waits below show that the device returns at the same
    // address and port.
    const DeviceSim::DeviceInfo device = simulator->Devices().at(0);
    ASSERT_EQ(DeviceSim::AnswerCommand(*simulator, "restart 0"), "=restarted 0");
    // The first command is answered before the restart is over; until then a second one for the
    // same device is turned down.
    EXPECT_EQ(DeviceSim::AnswerCommand(*simulator, "restart 0"), "=error 0 is restarting");
    // Off: its port refuses a connection for a while; then it listens again, values kept.
    ASSERT_TRUE(WaitFor(
        [&] {
            // A new client for each try; its connection ends with the scope and does not linger on
            // the device.
            TestSupport::RawTcpClient probe;
            return !probe.Connect(device.port, device.address.c_str());
        },
        std::chrono::seconds(20)))
        << "the device never went off";
    ASSERT_TRUE(WaitFor(
        [&] {
            TestSupport::RawTcpClient probe;
            return probe.Connect(device.port, device.address.c_str());
        },
        std::chrono::seconds(60)))
        << "the device never came back";
    EXPECT_EQ(DeviceSim::AnswerCommand(*simulator, "get 0 /configuration/device/location"), "=value 0 Front of house");
    // A restart takes the device off and on again but does not count as a firmware update.
    EXPECT_EQ(simulator->Device(0)->FirmwareUpdates(), 0u);
    // The port may accept connections a little before the restart is over, so the command is
    // repeated until it is taken.
    ASSERT_TRUE(WaitFor([&] { return DeviceSim::AnswerCommand(*simulator, "restart 0") == "=restarted 0"; },
                        std::chrono::seconds(60)));
}

TEST_F(DeviceSimTest, FileIsPutAndGot)
{
    DeviceSim::Options options;
    options.count = 2;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    Quenta::IFileTransferService* files = controller->driver->GetFileTransferService();
    ASSERT_NE(files, nullptr);
    std::string content;
    // Steps of 7 through 26 letters give a, h, o, v, c and so on, reaching each letter before
    // repeating. Neighbouring bytes differ, so a lost or doubled one shifts the rest and shows in
    // the comparison.
    for (int i = 0; i < 200000; ++i)
        content.push_back(static_cast<char>('a' + (i * 7) % 26));
    const std::string local = (folder / "show.bin").string();
    // The stream is a temporary, so the file is closed and complete before the transfer opens it.
    std::ofstream(local, std::ios::binary) << content;

    std::mutex mutex;
    std::vector<std::string> outcomes;
    auto done = [&](bool ok, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        outcomes.push_back((ok ? "ok " : "failed ") + text);
    };
    // Waits for the nth outcome, counted from 1, and returns "none" if it never comes. Each
    // transfer is queued only after the one before has ended, so the numbers match the order of
    // the calls.
    auto outcome = [&](std::size_t n) {
        EXPECT_TRUE(WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return outcomes.size() >= n;
            },
            std::chrono::seconds(60)));
        std::lock_guard<std::mutex> lock(mutex);
        return outcomes.size() >= n ? outcomes[n - 1] : std::string("none");
    };
    const std::string device = simulator->Devices()[1].name;
    files->QueuePutFile({device}, {{local, "show.bin"}}, 16384, done);
    EXPECT_EQ(outcome(1).rfind("ok", 0), 0u) << outcome(1);
    // The device keeps received files in the files folder below its own, under the name given in
    // the request.
    std::ifstream stored(simulator->Devices()[1].folder + "/files/show.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), content);

    const std::string back = (folder / "back.bin").string();
    files->QueueGetFile({device}, {{back, "show.bin"}}, 16384, done);
    EXPECT_EQ(outcome(2).rfind("ok", 0), 0u) << outcome(2);
    std::ifstream got(back, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), content);

    // Nothing outside the device's own folder.
    files->QueuePutFile({device}, {{local, "../escape.bin"}}, 16384, done);
    EXPECT_EQ(outcome(3).rfind("failed", 0), 0u) << outcome(3);
    std::error_code ignored;
    // One step up from the files folder is the device's folder, so that is where the refused file
    // would have appeared.
    EXPECT_FALSE(std::filesystem::exists(simulator->Devices()[1].folder + "/escape.bin", ignored));
}

TEST(DeviceSimOptions, AddressesOutsideLoopbackAndUnboundedCountsAreRefused)
{
    struct Case {
        const char* base;
        int count;
        bool ok;
    };
    for (const Case& c :
         {Case{"127.0.0.2", 50, true}, Case{"127.255.255.200", 55, true}, Case{"127.255.255.200", 56, false},
          Case{"127.255.255.200", 57, false}, Case{"10.0.0.2", 1, false}, Case{"0.0.0.0", 1, false},
          Case{"::1", 1, false}, Case{"127.0.0.0", 1, false}, Case{"127.0.0.2", 0, false},
          Case{"127.0.0.2", DeviceSim::Options::kMaxCount + 1, false}, Case{"localhost", 1, false}}) {
        DeviceSim::Options options;
        options.baseAddress = c.base;
        options.count = c.count;
        std::string error;
        // Check judges the options alone, so no simulator is started for any of these cases.
        EXPECT_EQ(DeviceSim::Simulator::Check(options, error), c.ok) << c.base << " x" << c.count << ": " << error;
    }
    DeviceSim::Options faulty;
    // A rate is a share of the replies, so 1.5 is out of range.
    faulty.faults.dropReply = 1.5;
    std::string reason;
    EXPECT_FALSE(DeviceSim::Simulator::Check(faulty, reason));
    // Back to the defaults before each change, so that a refusal can come only from the one field
    // set next.
    faulty = {};
    faulty.faults.delayMs = DeviceSim::Faults::kMaxDelayMs + 1;
    EXPECT_FALSE(DeviceSim::Simulator::Check(faulty, reason));
    faulty = {};
    faulty.verificationCode.assign(DeviceSim::Options::kMaxCodeLength + 1, 'c');
    EXPECT_FALSE(DeviceSim::Simulator::Check(faulty, reason));
    // A class name is a dotted word of bounded length.
    for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
             {"tavrin.nimbrel.hub", true},
             {std::string(DeviceSim::Options::kMaxClassNameLength, 'h'), true},
             {std::string(DeviceSim::Options::kMaxClassNameLength + 1, 'h'), false},
             {"hub name", false},
             {"hub\"quoted", false},
             {std::string("hub\0x", 5), false}}) {
        // The last name contains a zero byte, kept because its length of 5 is given; read as a C
        // string it would look like a plain "hub".
        faulty = {};
        faulty.className = name;
        EXPECT_EQ(DeviceSim::Simulator::Check(faulty, reason), ok) << name;
    }
    DeviceSim::Options bad;
    // The model is picked by name, and a path that leads elsewhere is not accepted as one.
    bad.model = "../../etc/passwd";
    std::string error;
    EXPECT_FALSE(DeviceSim::Simulator::Check(bad, error));
    bad = {};
    bad.meterRateHz = 1000;
    EXPECT_FALSE(DeviceSim::Simulator::Check(bad, error));
    // GUIDs follow the seed, and only the seed.
    EXPECT_EQ(DeviceSim::Simulator::GuidFor(5, 3), DeviceSim::Simulator::GuidFor(5, 3));
    // Changing either argument alone gives another GUID, while equal arguments give the same one
    // on every call.
    EXPECT_NE(DeviceSim::Simulator::GuidFor(5, 3), DeviceSim::Simulator::GuidFor(6, 3));
    EXPECT_NE(DeviceSim::Simulator::GuidFor(5, 3), DeviceSim::Simulator::GuidFor(5, 4));
}

} // namespace
