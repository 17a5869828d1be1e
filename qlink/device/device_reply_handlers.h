#pragma once
// The program's callbacks on one device handle and the connections that hand them the device's
// replies, requests and events, one per word. Owned by the handle (DeviceImpl), which passes
// itself as the lines' owner. Threads: any thread may set and disconnect; the handlers run on
// the driver's I/O thread. One mutex guards the callbacks and connections; no callback, service
// or line router is called while it is held.

#include "device/device_line_router.h"
#include "device/idevice.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/signals2/connection.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Quenta {

class IServiceBase;
class MessageSignalData;
class QuentaDriver;

class QLINK_API DeviceReplyHandlers : public QuentaLoggable {
public:
    // The handle whose lines these are. A connected handler holds it (and so this) alive until
    // DisconnectAll; an owner that is not held by a shared pointer connects nothing.
    using Owner = std::weak_ptr<ILineOwner>;

    // The driver may be null: then there is no service to connect to.
    explicit DeviceReplyHandlers(QuentaDriver* driver);
    DeviceReplyHandlers(const DeviceReplyHandlers&) = delete;
    DeviceReplyHandlers& operator=(const DeviceReplyHandlers&) = delete;

    // True when the line came over one of the owner's links (or names it, as the owner decides).
    static bool IsFor(ILineOwner& owner, MessageSignalData& data);
    // A locate reply's port: an optional sign, then digits only, at most 65535 (a minus wraps
    // modulo 65536); false for anything else.
    static bool ParseLocatePort(const std::string& text, uint16_t& port);

    void SetLogCallback(const Owner& owner, DeviceLogCallback callback);
    void SetSubLogCallback(const Owner& owner, DeviceErrorCallback callback);
    void SetUnsubLogCallback(const Owner& owner, DeviceErrorCallback callback);
    void SetSubscribeCallback(const Owner& owner, ParamContainerCallback callback);
    void SetUnsubscribeCallback(const Owner& owner, ParamContainerCallback callback);
    void SetPublishCallback(const Owner& owner, ParamContainerCallback callback);
    void SetSubscribePollCallback(const Owner& owner, SubscribePollCallback callback, std::string defaultName);
    void SetUnsubscribePollCallback(const Owner& owner, UnsubscribePollCallback callback);
    void SetPollCallback(const Owner& owner, PollCallback callback);

    void SetSubscribeEventCallback(const Owner& owner, DevicePathCallback callback);
    void SetUnsubscribeEventCallback(const Owner& owner, DevicePathCallback callback);
    void SetEventVecParamCallback(const Owner& owner, EventVecParamCallback callback);
    void SetEventMapParamCallback(const Owner& owner, EventMapParamCallback callback);
    void SetEventStrParamCallback(const Owner& owner, EventStrParamCallback callback);
    void SetEventCallback(const Owner& owner, DevicePathCallback callback);

    void SetFileTransferProgressCallback(FileProgressCallback callback);
    void SetFwUpdateResultCallback(const Owner& owner, FwUpdateResultCallback callback);
    void SetFwUpdateCallback(const Owner& owner, FwUpdateCallback callback);
    void SetFreespaceResultCallback(const Owner& owner, FreeSpaceResultCallback callback);
    void SetDeletefileResultCallback(const Owner& owner, FileResultCallback callback);
    void SetListFilesResultCallback(const Owner& owner, ListFilesResultCallback callback);
    void SetCreateDirResultCallback(const Owner& owner, FileResultCallback callback);
    void SetRemoveDirResultCallback(const Owner& owner, FileResultCallback callback);

    // One-shot: the first locate reply of the owner after it was set.
    void SetLocateCallback(const Owner& owner, LocateCallback callback);
    void SetSetIpCallback(const Owner& owner, SetIpResultCallback callback);
    // One-shot: the first reply of the owner to the raw command (not for "exec", whose replies
    // the command interface service answers).
    void ExpectRawReply(const Owner& owner, const std::string& rawCommand, RawReplyCallback callback);

    // Disconnects every handler; the callbacks stay for the next connection.
    void DisconnectAll();
    // Connected handlers, for tests and diagnostics.
    std::size_t ConnectedCount() const;

private:
    enum Word : std::size_t {
        Log,
        SubLog,
        UnsubLog,
        SubscribeEvent,
        UnsubscribeEvent,
        Event,
        Subscribe,
        Unsubscribe,
        Publish,
        SubscribePoll,
        UnsubscribePoll,
        Poll,
        RawReply,
        Locate,
        SetIp,
        FreeSpace,
        DeleteFile,
        ListFiles,
        CreateDir,
        RemoveDir,
        FwUpdate,
        WordCount
    };
    using Handler = std::function<void(MessageSignalData&)>;

    template <class Callback>
    Callback Copy(const Callback& callback) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return callback;
    }
    template <class Callback>
    void Store(Callback& slot, Callback callback)
    {
        std::lock_guard<std::mutex> lock(lock_);
        slot = std::move(callback);
    }
    bool Connected(Word word) const;
    // Connects the handler for the word on the service through the driver's line router, unless
    // its connection is already made.
    void ConnectOnce(Word word, const Owner& owner, IServiceBase* service, const char* wire, Handler handler);
    // Makes `made` the word's connection; a replaced one is disconnected (outside the lock).
    void Replace(Word word, boost::signals2::connection made);
    // Takes the word's connection away and disconnects it; false when it was already gone.
    bool Release(Word word);
    void SetErrorReplyCallback(DeviceErrorCallback& slot, Word word, const char* wire, const Owner& owner,
                               DeviceErrorCallback callback, const char* connectedText, const char* noDriver,
                               const char* noService);
    void SetContainerCallback(ParamContainerCallback& slot, Word word, const char* wire, bool replies,
                              const Owner& owner, ParamContainerCallback callback);
    void ConnectEventSignal(const Owner& owner, const std::string& format);
    void ConnectFirmwareUpdateSignal(const Owner& owner);
    void ConnectFileCommandResult(Word word, const char* wire, const Owner& owner, FileResultCallback& slot);

    QuentaDriver* const driver_;

    mutable std::mutex lock_; // guards everything below
    std::array<boost::signals2::connection, WordCount> connections_;
    DeviceLogCallback log_;
    DeviceErrorCallback subLog_, unsubLog_;
    DevicePathCallback subscribeEvent_, unsubscribeEvent_, event_;
    EventVecParamCallback eventVec_;
    EventMapParamCallback eventMap_;
    EventStrParamCallback eventStr_;
    std::string eventFormat_;
    ParamContainerCallback subscribe_, unsubscribe_, publish_;
    SubscribePollCallback subscribePoll_;
    std::string subscribePollDefaultName_;
    UnsubscribePollCallback unsubscribePoll_;
    PollCallback poll_;
    LocateCallback locate_;
    SetIpResultCallback setIp_;
    FreeSpaceResultCallback freeSpace_;
    FileResultCallback deleteFile_, createDir_, removeDir_;
    ListFilesResultCallback listFiles_;
    FwUpdateResultCallback fwUpdateResult_;
    FwUpdateCallback fwUpdate_;
    FileProgressCallback progress_;
};

} // namespace Quenta
