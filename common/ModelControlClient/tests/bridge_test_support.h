/*
 * Gives the bridge tests two kinds of helper: gmock doubles whose calls a test scripts and checks,
 * and recorders that keep what passes through them for later inspection. The doubles hold no state
 * beyond gmock's own, so whatever one should hand out, such as a service or crypto pointer, is
 * wired by the test's actions. One recorder notes each storage write and then forwards it; the
 * other is a log sink for as long as it lives. Both guard their lists with a mutex of their own
 * and hand out copies, so a test can read while another thread writes.
 */
#pragma once
// gmock fakes of the protocol library as the bridge sees it: the driver, its discovery service
// and its lifetime functions; the fake driver's Run runs the I/O context as the real one does,
// until the shut-down.

#include "bridge/driverlibrary.h"
#include "bridge/quentadriverinterface.h"
#include "clientlog/clientlog.h"
#include "gateway/gwmemorymodel.h"

#include "qlink/driver/iquenta_driver.h"
#include "qlink/transport/interfaceaddress.h"

#include "testsupport/processworkfolder.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace BridgeTest {

// A call without an action does nothing and returns gmock's default: 0, false, an empty string or
// a null pointer. Expectations have to be set before the calls they cover and are verified when
// the mock is destroyed.
class MockDriver : public Quenta::IQuentaDriver {
public:
    MOCK_METHOD(void, Stop, (), (override));
    MOCK_METHOD(int, AddListener, (const std::string&, uint16_t), (override));
    MOCK_METHOD(int, AddListenerEntry, (const std::string&, uint16_t), (override));
    MOCK_METHOD(bool, RemoveListener, (const std::string&), (override));
    MOCK_METHOD(bool, RemoveListener, (const std::string&, uint16_t), (override));
    MOCK_METHOD(bool, AddInterface, (const std::string&, uint16_t), (override));
    MOCK_METHOD(void, RemoveInterface, (const std::string&, uint16_t), (override));
    MOCK_METHOD(void, RemoveInterface, (const std::string&), (override));
    MOCK_METHOD(int, AddAllInterfaces, (uint16_t, std::vector<std::string>&), (override));
    MOCK_METHOD(void, RemoveInterfacesOnPort, (uint16_t), (override));
    MOCK_METHOD(void, ClearListenerLists, (), (override));
    MOCK_METHOD(bool, AddNetwork, (const std::string&, uint16_t), (override));
    MOCK_METHOD(void, RemoveNetwork, (const std::string&), (override));
    MOCK_METHOD(void, RemoveNetwork, (const std::string&, uint16_t), (override));
    MOCK_METHOD(bool, AddMulticast, (const std::string&), (override));
    MOCK_METHOD(bool, RemoveMulticast, (const std::string&), (override));
    MOCK_METHOD(void, SetIPv6Enabled, (bool), (override));
    MOCK_METHOD(bool, ReadConfigFlag, (), (override));
    MOCK_METHOD(bool, ParentPathsAllowed, (), (override));
    MOCK_METHOD(void, GetMulticastAddresses, (std::vector<std::string>&), (override));
    // Results come back through the reference arguments, which stay as the caller passed them
    // unless the test's action fills them, for instance with SetArgReferee.
    MOCK_METHOD(void, GetInterfaces, (std::vector<Quenta::InterfaceAddress>&, std::string&), (override));
    // The extra parentheses keep the comma inside std::pair from splitting the macro's argument
    // list.
    MOCK_METHOD(void, GetListeningEndpoints, ((std::vector<std::pair<std::string, uint16_t>>&)), (override));
    MOCK_METHOD(void, GetNetworkNames, (std::vector<std::string>&), (override));
    MOCK_METHOD(void, SetListenerAddedCallback, (Quenta::ListenerCallback), (override));
    MOCK_METHOD(void, SetListenerRemovedCallback, (Quenta::ListenerCallback), (override));
    MOCK_METHOD(void, DisconnectAllExcept, (Quenta::TcpSocket*), (override));
    MOCK_METHOD(bool, ParseRawCommand, (const std::string&, std::string&, std::string&), (override));
    MOCK_METHOD(Quenta::ICryptoInfo*, GetCryptoInfo, (), (override));
    MOCK_METHOD(void, GetVersionInfo, (Quenta::VersionInfo&), (override));
    MOCK_METHOD(void, SetCurrentFolder, (const std::string&), (override));
    MOCK_METHOD(std::string, GetCurrentFolder, (), (override));
    // Both InitDiscovery overloads take one argument, so an expectation needs a typed matcher to
    // pick one; the RemoveListener, RemoveInterface and RemoveNetwork overloads differ by argument
    // count instead.
    MOCK_METHOD(void, InitDiscovery, (std::shared_ptr<Quenta::IStorage>), (override));
    MOCK_METHOD(void, InitDiscovery, (Quenta::IStorage*), (override));
    MOCK_METHOD(void, InitDeviceState, (Quenta::IDeviceState*), (override));
    MOCK_METHOD(uint32_t, GetMaxConcurrentTransfers, (), (override));
    MOCK_METHOD(Quenta::ICommandInterfaceService*, InitCommandInterface, (), (override));
    // Without an action this returns at once; a test that needs it to block has to supply an
    // action that does.
    MOCK_METHOD(void, Run, (), (override));
    MOCK_METHOD(std::string, CreateMessageFromText, (const std::string&), (override));
    MOCK_METHOD(Quenta::IFileTransferService*, GetFileTransferService, (), (override));
    // Null until the test sets a return value, as with the other service getters.
    MOCK_METHOD(Quenta::IDiscoveryService*, GetDiscoveryService, (), (override));
    MOCK_METHOD(Quenta::ISubscriptionService*, GetSubscriptionService, (), (override));
    MOCK_METHOD(Quenta::IDeviceStateService*, GetDeviceStateService, (), (override));
    MOCK_METHOD(Quenta::IEventSubscriptionService*, GetEventSubscriptionService, (), (override));
    MOCK_METHOD(void, SetTrafficTrace, (bool), (override));
    MOCK_METHOD(void, RegisterExternalLogger, (std::function<void(std::string&)>), (override));
    MOCK_METHOD(void, SetLogLevel, (uint64_t&), (override));
    MOCK_METHOD(void, SetLogPath, (const std::string&), (override));
    MOCK_METHOD(void, SetLogPrefix, (const std::string&), (override));
    MOCK_METHOD(void, SetLogBase, (const std::string&), (override));
    MOCK_METHOD(void, SetLogSuffix, (const std::string&), (override));
    MOCK_METHOD(void, SetWritePrelog, (bool), (override));
    MOCK_METHOD(void, SetWriteFile, (bool), (override));
    MOCK_METHOD(void, SetWriteConsole, (bool), (override));
    MOCK_METHOD(void, SetUnknownRequestCallback, (Quenta::LineCallback), (override));
    MOCK_METHOD(void, SetUnknownReplyCallback, (Quenta::LineCallback), (override));
    MOCK_METHOD(std::shared_ptr<Quenta::IDevice>, GetDevice, (const std::string&), (override));
    MOCK_METHOD(void, MakeAbsolutePath, (std::string&), (override));
    MOCK_METHOD(void, ListStorageFolder, (const std::string&, Quenta::FolderListing&), (override));
    MOCK_METHOD(void, ListStorageFolderRecursive, (const std::string&, Quenta::FolderListing&), (override));
    MOCK_METHOD(void, SetListReplyCallback, (Quenta::FolderReplyCallback), (override));
    MOCK_METHOD(void, SetRecursiveListReplyCallback, (Quenta::FolderReplyCallback), (override));
    MOCK_METHOD(void, SetChangeFolderReplyCallback, (Quenta::FolderReplyCallback), (override));
};

// Separate from MockDriver: the driver's GetCryptoInfo returns null until a test makes it return
// one of these, which then has to outlive its use.
class MockCrypto : public Quenta::ICryptoInfo {
public:
    MOCK_METHOD(uint64_t, GetConnectMode, (), (override));
    MOCK_METHOD(void, LoadCertificateFile, (const std::string&), (override));
    MOCK_METHOD(void, LoadPrivateKeyFile, (const std::string&), (override));
    MOCK_METHOD(void, LoadDhParamsFile, (const std::string&), (override));
    // gmock has no built-in default for a reference result, so this getter and the two after it
    // need an action before they are called. ReturnRef is the one to use, with a string that
    // outlives the calls.
    MOCK_METHOD(const std::string&, GetCertificate, (), (override));
    MOCK_METHOD(const std::string&, GetPrivateKey, (), (override));
    MOCK_METHOD(const std::string&, GetDhParams, (), (override));
    MOCK_METHOD(void, SetCertificate, (const std::string&), (override));
    MOCK_METHOD(void, SetPrivateKey, (const std::string&), (override));
    MOCK_METHOD(void, SetDhParams, (const std::string&), (override));
    MOCK_METHOD(void, SetConnectMode, (uint64_t), (override));
    virtual ~MockCrypto() = default;
};

class MockDiscovery : public Veyra::IDiscoveryControl {
public:
    MOCK_METHOD(void, SetController, (bool), (override));
    MOCK_METHOD(void, SetSpareSwitch, (bool), (override));
    MOCK_METHOD(Quenta::IDeviceList*, GetDeviceList, (), (override));
    MOCK_METHOD(void, RestartDiscovery, (), (override));
    MOCK_METHOD(void, SendDiscoRequest, (uint16_t), (override));
    MOCK_METHOD(void, AddDeviceStateCallback, (StateCallback), (override));
    MOCK_METHOD(DeviceHandle, GetDevice, (const std::string&), (override));
    // A test can keep the callback handed in here, for instance with SaveArg, and call it later to
    // play an incoming answer.
    MOCK_METHOD(void, SetLocateInfoCallback, (std::function<bool(Quenta::LocateInfo&)>), (override));
    MOCK_METHOD(void, SendLocate, (Quenta::LocateInfo&), (override));
    MOCK_METHOD(void, SendSetIp, (Quenta::NetworkSettings&), (override));
    MOCK_METHOD(void, SetSetIpReplyCallback, (std::function<void(Quenta::NetworkSettings&)>), (override));
    MOCK_METHOD(unsigned, SetDiscoInterval, (unsigned), (override));
    MOCK_METHOD(unsigned, SetKeepAliveDiscoInterval, (unsigned), (override));
    MOCK_METHOD(unsigned, SetReplyTimeout, (unsigned), (override));
    MOCK_METHOD(unsigned, SetLockStepTimeout, (unsigned), (override));
};

// The gateway storage, also keeping every write in order.
class RecordingStorage : public Veyra::GWMemoryModel {
public:
    using GWMemoryModel::SetValueForPath;
    // Owns copies of the text, since the pointers passed to SetValueForPath need only last for
    // that call. The notify flag is not kept.
    struct Write {
        std::string path;
        std::string format;
        std::string value;
    };
    // Path, format and value must not be null, as each is turned into a std::string. The write is
    // noted before the base class sees it, so it is listed whatever status comes back.
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool notify) override
    {
        {
            // The inner scope frees the mutex before the base call. std::mutex is not recursive,
            // so anything that call triggers on this thread can use Writes() or write again
            // without deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            writes.push_back({path, format, value});
        }
        return GWMemoryModel::SetValueForPath(path, format, value, notify);
    }
    std::vector<Write> Writes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }
    // The status is dropped and the text starts empty, so a path for which the base fills in
    // nothing reads the same as one holding "".
    std::string Read(const char* path)
    {
        std::string value;
        GetValueForPath(path, "variant", value);
        return value;
    }

private:
    // Guards only the list of writes, not the stored values of the base class; mutable so that the
    // const Writes() can lock it.
    mutable std::mutex mutex;
    std::vector<Write> writes;
};

// Collects the client log's lines while it lives.
class LogLines {
public:
    // The counter makes each sink name distinct ("bridge-test-1", then "bridge-test-2"), so
    // collectors alive together do not remove each other's sink.
    LogLines() : name("bridge-test-" + std::to_string(++counter))
    {
        // The callback holds this object's address. Registering in the constructor body means the
        // mutex and the list already exist should a line arrive at once.
        Veyra::ClientLog::AddCallback(
            name,
            [this](int, const std::string& message) {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(message);
            },
            Veyra::ClientLog::Verbosity::Info);
    }
    // Runs before the members are destroyed, so the sink is taken out while the list and mutex
    // still exist.
    ~LogLines() { Veyra::ClientLog::RemoveSink(name); }
    // A copy would share the name, and its destructor would remove the original's sink.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> Matching(const std::string& start) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        // rfind with position 0 tests the beginning of the line only: "GUID" finds "GUID: a" but
        // not "No GUID". An empty start matches each line.
        for (const auto& line : lines)
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    // Inline, so one counter serves all test sources that include this header, and atomic, so
    // collectors made on different threads still get different numbers.
    static inline std::atomic<int> counter{0};
    std::string name;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

} // namespace BridgeTest
