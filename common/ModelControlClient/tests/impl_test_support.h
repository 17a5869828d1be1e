/*
 * Lets a test drive the real client implementation while its requests to the bridge end in a list
 * instead of on a network. The fixture makes a new implementation for each test and hands it the
 * subscription engine, the bridge and a storage root before the test body runs. The bridge turns
 * most requests into a name with text arguments, kept under a mutex, so that tests compare plain
 * records and can clear them between steps. Helpers add simulated devices from design files and
 * set their pairing state directly, with no discovery taking part.
 */
#pragma once
// The model client implementation over real loudspeaker models, with a bridge that records what it
// is asked (the real bridge needs the protocol driver and devices).

#include "client_test_support.h"

#include "bridge/modelbridge.h"
#include "impl/veyrainterfaceimpl.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ImplTest {

// One recorded bridge call: its name and its arguments as texts.
struct Call {
    std::string name;
    std::vector<std::string> arguments;
    bool operator==(const Call& other) const { return name == other.name && arguments == other.arguments; }
};

// Found by GoogleTest when a comparison of calls fails, so it has to live in the namespace of
// Call. A recorded StopGroupPoll of guid A and group _meters prints as StopGroupPoll(A;_meters;).
inline std::ostream& operator<<(std::ostream& out, const Call& call)
{
    out << call.name << "(";
    for (const std::string& argument : call.arguments)
        out << argument << ";";
    return out << ")";
}

class RecordingBridge : public Veyra::IModelBridge {
public:
    bool SetValues(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                   const std::string& value) override
    {
        return record({"SetValues", {guid, path, std::to_string(formatCode), value}});
    }
    void SetValueConfirmed(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                           const std::string& value, std::function<void(bool, const std::string&)> done) override
    {
        const bool posted = record({"SetValueConfirmed", {guid, path, std::to_string(formatCode), value}});
        // The callback runs before this method returns, on the caller's thread, so a test needs no
        // waiting. With running false it gets false and the error text, and the call is not
        // recorded.
        done(posted, posted ? std::string() : std::string("the device network is not running"));
    }
    bool SetValue(const std::string& guid, const Veyra::ParameterRequests& requests) override
    {
        Call call{"SetValue", {guid}};
        // Each request becomes path=value:format after the guid, so writing 5 as a number to /A is
        // recorded as "/A=5:number".
        for (const auto& request : requests)
            call.arguments.push_back(request.path + "=" + request.value + ":" + request.formatName);
        return record(call);
    }
    bool GetParameter(const std::string& guid, const std::string& path, const std::string& formatName) override
    {
        return record({"GetParameter", {guid, path, formatName}});
    }
    bool GetParameterValue(const std::string& guid, const Veyra::ParameterRequests& requests) override
    {
        Call call{"GetParameterValue", {guid}};
        // Only the paths are kept; a test cannot tell from the record which formats were asked
        // for.
        for (const auto& request : requests)
            call.arguments.push_back(request.path);
        return record(call);
    }
    bool BumpParamBySteps(const std::string& guid, const std::string& path, std::int32_t steps) override
    {
        return record({"BumpParamBySteps", {guid, path, std::to_string(steps)}});
    }
    bool StartGroupPoll(const std::string& guid, const std::string& group, int interval) override
    {
        return record({"StartGroupPoll", {guid, group, std::to_string(interval)}});
    }
    bool StopGroupPoll(const std::string& guid, const std::string& group) override
    {
        return record({"StopGroupPoll", {guid, group}});
    }
    // The two intervals are fixed answers and leave no record, so they do not disturb tests that
    // expect an empty list of calls.
    int GetMeterPollInterval(const std::string&) override { return 50; }
    int GetSensorPollInterval(const std::string&) override { return 2000; }
    bool AddSubscription(const std::string& guid, const std::string& handle, const ValueCallback&,
                         const std::string& path, std::uint32_t formatCode) override
    {
        // The result of record is not used: the answer depends only on whether the guid is in
        // networkDevices, even when running is false and nothing was recorded.
        record({"AddSubscription", {guid, handle, path, std::to_string(formatCode)}});
        return networkDevices.count(guid) != 0;
    }

    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }
    std::vector<Call> callsNamed(const std::string& name)
    {
        std::vector<Call> result;
        // Works on the copy that calls() returns. The mutex is not recursive, so this method must
        // not hold it itself.
        for (const Call& call : calls())
            if (call.name == name)
                result.push_back(call);
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.clear();
    }

    bool running = true;                  // false: nothing is posted, as with a stopped driver
    std::set<std::string> networkDevices; // GUIDs AddSubscription knows

private:
    bool record(const Call& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return false;
        recorded.push_back(call);
        return true;
    }

    std::mutex mutex;
    std::vector<Call> recorded;
};

// A fresh implementation per test, its storage root in the test's temporary working folder.
class ImplFixture : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        // One level below Error quiets the log on stderr. The setting is static and would outlast
        // this fixture, which is why TearDown puts Info back.
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        // The base SetUp must have run before this, since the folder comes from it.
        storageRoot = (folder / "storage").string();
        impl = std::make_unique<Veyra::veyraInterfaceImpl>();
        impl->SetSubscriptionEngine(&engine);
        impl->SetBridge(&bridge);
        impl->SetStorageRoot(storageRoot);
    }
    void TearDown() override
    {
        // The implementation goes first, while the engine and bridge it was given by pointer and
        // the working folder still exist.
        impl.reset();
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Info);
        TestSupport::WorkingFolderTest::TearDown();
    }

    bool add(const std::string& name, const std::string& guid, const std::string& code = "T4",
             const std::vector<std::string>& meters = {}, const std::vector<std::string>& sensors = {})
    {
        return impl->AddSimulatedDevice(name, guid, ClientTest::designFile(code), ClientTest::classFiles(), meters,
                                        sensors);
    }
    void setPairing(const std::string& guid, const std::string& matched, bool online, bool connected)
    {
        // The ASSERT leaves only this helper when the device's info cannot be reached; the calling
        // test carries on after the recorded failure.
        ASSERT_TRUE(impl->WithSimInfo(guid, [&](Veyra::CSimDeviceInfo& info) {
            info.matchedGuid = matched;
            info.online = online;
            info.connected = connected;
        }));
    }
    std::string read(const std::string& guid, const std::string& path, const std::string& format = "string")
    {
        std::string value;
        // A failed read marks the test as failed but still returns the text, because ASSERT cannot
        // be used in a function that returns a value.
        EXPECT_TRUE(impl->GetParameter(guid, path, value, format)) << guid << " " << path;
        return value;
    }

    std::string storageRoot;
    Veyra::veyraClientSubscriptionEngine engine;
    RecordingBridge bridge;
    // Declared after the engine and the bridge, so that it is also destroyed before them if
    // TearDown did not reset it.
    std::unique_ptr<Veyra::veyraInterfaceImpl> impl;
};

} // namespace ImplTest
