#pragma once
// One remote device as the program holds it: always through std::shared_ptr<IDevice>, from the
// driver's GetDevice and the discovery service's device callbacks. Its slot order is fixed
// between the library and the program: never reorder, never merge overloads.

#include "discovery/discovery_device.h"
#include "messages/deviceidentity.h"
#include "messages/file_messages.h"
#include "messages/message_forward_info.h"
#include "messages/network_settings.h"
#include "qlink_export.h"
#include "transport/deviceinfo.h"
#include "transport/devicenetstate.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class ObjectParamContainer;
class TcpSocket;
struct LOGROW;

// What the keep-alive pass hands the device: the access code to mix into the token, a spare
// text, and a flag and a counter the call clears and counts authenticate requests in.
struct AuthenticationPass {
    std::string accessCode;
    std::string spare;
    bool flag = false;
    uint64_t counter = 0;
};

// A verification-code change: the current code and the new one (both secrets).
struct VerificationCodeChange {
    std::string current;
    std::string replacement;
    bool sent = false; // set once the request reached its send step
};

using DeviceLogCallback = std::function<void(uint64_t seqno, int64_t time, uint32_t priority,
                                             const std::string& category, const std::string& event)>;
using DeviceErrorCallback = std::function<void(const std::string& error)>;
using DevicePathCallback = std::function<void(const std::string& path)>;
using EventVecParamCallback = std::function<void(const std::string& path, const std::vector<std::string>& params)>;
using EventMapParamCallback =
    std::function<void(const std::string& path, const std::map<std::string, std::string>& params)>;
using EventStrParamCallback = std::function<void(const std::string& path, const std::string& value)>;
using ParamContainerCallback = std::function<void(const ObjectParamContainer& container)>;
using ParamReplyCallback = std::function<void(ObjectParamContainer& container)>;
using SubscribePollCallback =
    std::function<void(const char* name, bool ok, const std::string& error, const Json::Value& values)>;
using UnsubscribePollCallback = std::function<void(bool ok, const std::string& error)>;
using PollCallback = std::function<void(const char* name, const Json::Value& values)>;
using ExecResultCallback = std::function<void(const std::string& path, const std::string& command, bool ok,
                                              const std::string& result, const std::string& requestId)>;
using RawReplyCallback = std::function<void(const std::string& replyLine)>;
using LocateCallback = std::function<void(const LocateInfo& info)>;
using SetIpResultCallback = std::function<void(const NetworkSettings& settings)>;
using FileCompletionCallback = std::function<void(bool ok, const std::string& error)>;
using FileProgressCallback =
    std::function<void(double& percent, const std::string& fileName, const std::string& deviceGuid)>;
// The results of the file-system words: (ok, error) for delete, make and remove folder; free
// space with its byte count; a listing with its entries. The error text is empty on success.
using FileResultCallback = std::function<void(bool ok, const std::string& error)>;
using FreeSpaceResultCallback = std::function<void(bool ok, int64_t freeBytes, const std::string& error)>;
using ListFilesResultCallback =
    std::function<void(bool ok, const std::vector<FileEntry>& entries, const std::string& error)>;
// A firmware-update reply's error text (empty on success), and a device's own firmware-update
// request with its arguments.
using FwUpdateResultCallback = std::function<void(const std::string& error)>;
using FwUpdateCallback = std::function<void(const std::string& arguments)>;

class QLINK_API IDevice {
public:
    virtual ~IDevice() = default;                                              // 0
    virtual DeviceValues GetDeviceValues() = 0;                                // 1
    virtual void SetDeviceState(const std::string& state) = 0;                 // 2
    virtual TcpSocket* GetSocket() = 0;                                        // 3
    virtual bool IsConnected() = 0;                                            // 4
    virtual bool IsDirectlyConnected() = 0;                                    // 5
    virtual bool IsRouterConnected() = 0;                                      // 6
    virtual bool HasHandle(TcpSocket* socket) = 0;                             // 7
    virtual std::shared_ptr<TcpSocket> GetConnectedSocket() = 0;               // 8
    virtual bool HasSocketSet() = 0;                                           // 9
    virtual std::string GetRouterName() = 0;                                   // 10
    virtual std::string GetRouterGuid() = 0;                                   // 11
    virtual bool HasRouter() = 0;                                              // 12
    virtual bool IsEncrypted() = 0;                                            // 13
    virtual bool IsAuthenticated() = 0;                                        // 14
    virtual void SetAuthenticated(bool on) = 0;                                // 15
    virtual void RefreshForwardInfo() = 0;                                     // 16
    virtual MessageForwardInfo GetMessageForwardInfo() = 0;                    // 17
    virtual std::shared_ptr<TcpSocket> GetSendSocket(bool ownOnly) = 0;        // 18
    virtual DeviceNetState GetNetState() = 0;                                  // 19
    virtual void Connect(bool force) = 0;                                      // 20
    virtual void Disconnect(bool toNew) = 0;                                   // 21
    virtual bool GetWantsConnections() = 0;                                    // 22
    virtual bool IsLazy() = 0;                                                 // 23
    virtual void SetLazy(bool on) = 0;                                         // 24
    virtual bool GetDescriptorHoldA() = 0;                                     // 25
    virtual void SetDescriptorHoldA(bool on) = 0;                              // 26
    virtual bool GetDescriptorHoldB() = 0;                                     // 27
    virtual void SetDescriptorHoldB(bool on) = 0;                              // 28
    virtual bool GetIsRunningScript() = 0;                                     // 29
    virtual bool SetIsRunningScript(bool on) = 0;                              // 30
    virtual void Locate(const LocateInfo& info) = 0;                           // 31
    virtual void Locate(const std::string& timeout) = 0;                       // 32
    virtual void Locate(int64_t timeout) = 0;                                  // 33
    virtual void Identify(const DeviceIdentity& identity) = 0;                 // 34
    virtual void SendLogRow(const LOGROW& row) = 0;                            // 35
    virtual void SetLogCallback(DeviceLogCallback callback) = 0;               // 36
    virtual void SubLog(int64_t mark, uint32_t priority) = 0;                  // 37
    virtual void SetSubLogCallback(DeviceErrorCallback callback) = 0;          // 38
    virtual void UnsubLog() = 0;                                               // 39
    virtual void SetUnsubLogCallback(DeviceErrorCallback callback) = 0;        // 40
    virtual void SubscribeEvent(const std::string& path) = 0;                  // 41
    virtual void UnsubscribeEvent(const std::string& path) = 0;                // 42
    virtual void SetSubscribeEventCallback(DevicePathCallback callback) = 0;   // 43
    virtual void SetUnsubscribeEventCallback(DevicePathCallback callback) = 0; // 44
    virtual void SetEventVecParamCallback(EventVecParamCallback callback) = 0; // 45
    virtual void SetEventMapParamCallback(EventMapParamCallback callback) = 0; // 46
    virtual void SetEventStrParamCallback(EventStrParamCallback callback) = 0; // 47
    virtual void SetEventCallback(DevicePathCallback callback) = 0;            // 48
    virtual bool PutFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                         FileCompletionCallback completion) = 0; // 49
    virtual bool GetFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                         FileCompletionCallback completion) = 0;                     // 50
    virtual void CancelPutFile() = 0;                                                // 51
    virtual void SetFileTransferProgressCallback(FileProgressCallback callback) = 0; // 52
    virtual void SendFirmwareUpdate(const char* arguments) = 0;                      // 53
    virtual void SetFwUpdateResultCallback(FwUpdateResultCallback callback) = 0;     // 54
    virtual void SetFwUpdateCallback(FwUpdateCallback callback) = 0;                 // 55
    virtual void SetParameter(ObjectParamContainer& container) = 0;                  // 56
    virtual void SetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                              std::string handlerName) = 0;                // 57
    virtual void SetSetParameterCallback(ParamReplyCallback callback) = 0; // 58
    virtual void GetParameter(ObjectParamContainer& container) = 0;        // 59
    virtual void GetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                              std::string handlerName) = 0;                   // 60
    virtual void SetGetParameterCallback(ParamReplyCallback callback) = 0;    // 61
    virtual void Subscribe(ObjectParamContainer& container) = 0;              // 62
    virtual void Unsubscribe(ObjectParamContainer& container) = 0;            // 63
    virtual void SetSubscribeCallback(ParamContainerCallback callback) = 0;   // 64
    virtual void SetUnsubscribeCallback(ParamContainerCallback callback) = 0; // 65
    virtual void SetPublishCallback(ParamContainerCallback callback) = 0;     // 66
    virtual void SetLocateCallback(LocateCallback callback) = 0;              // 67
    virtual void SubscribePoll(const char* name, const std::vector<std::string>& paths,
                               const char* format) = 0;                                                 // 68
    virtual void UnsubscribePoll(const char* name) = 0;                                                 // 69
    virtual void Poll(const char* name) = 0;                                                            // 70
    virtual void SetSubscribePollCallback(SubscribePollCallback callback, std::string defaultName) = 0; // 71
    virtual void SetUnsubscribePollCallback(UnsubscribePollCallback callback) = 0;                      // 72
    virtual void SetPollCallback(PollCallback callback) = 0;                                            // 73
    virtual void Exec(const char* path, const char* command, const std::string& arguments, const std::string& requestId,
                      ExecResultCallback callback) = 0; // 74
    virtual void Exec(const char* path, const char* command, const std::map<std::string, std::string>& arguments,
                      const std::string& requestId, ExecResultCallback callback) = 0; // 75
    virtual void Exec(const char* path, const char* command, const std::vector<std::string>& arguments,
                      const std::string& requestId, ExecResultCallback callback) = 0; // 76
    virtual void SetDefaultExecCallback(ExecResultCallback callback) = 0;             // 77
    virtual void Close() = 0;                                                         // 78
    virtual void CloseDevice() = 0;                                                   // 79: the same as 78
    virtual void SendFreespaceCommand(const char* path) = 0;                          // 80
    virtual void SetFreespaceResultCallback(FreeSpaceResultCallback callback) = 0;    // 81
    virtual void SendDeletefileCommand(const char* path) = 0;                         // 82
    virtual void SetDeletefileResultCallback(FileResultCallback callback) = 0;        // 83
    virtual void ListFiles(const std::string& path) = 0;                              // 84
    virtual void SetListFilesResultCallback(ListFilesResultCallback callback) = 0;    // 85
    virtual void CreateDir(const std::string& path) = 0;                              // 86
    virtual void SetCreateDirResultCallback(FileResultCallback callback) = 0;         // 87
    virtual void RemoveDir(const std::string& path) = 0;                              // 88
    virtual void SetRemoveDirResultCallback(FileResultCallback callback) = 0;         // 89
    virtual void Execute(const char* rawCommand, RawReplyCallback callback) = 0;      // 90
    virtual void RequestDiscoReply() = 0;                                             // 91
    virtual void Reboot(const std::string& mac) = 0;                                  // 92
    virtual void SetIp(NetworkSettings settings) = 0;                                 // 93
    virtual void SetSetIpCallback(SetIpResultCallback callback) = 0;                  // 94
    virtual std::string GetAccessCode() = 0;                                          // 95
    virtual void SetAccessCode(const std::string& code) = 0;                          // 96
    virtual void SetVerificationCode(VerificationCodeChange& change) = 0;             // 97
    virtual void SendKeepAliveOrAuthenticate(AuthenticationPass& pass, std::shared_ptr<TcpSocket> via) = 0; // 98
    virtual void StartTls() = 0;                                                                            // 99
    virtual void ListFolder(const char* path) = 0;                                                          // 100
    virtual void ListFolderRecursive(const char* path) = 0;                                                 // 101
    virtual void ChangeFolder(const char* path) = 0;                                                        // 102
    virtual void AddRoundTripSample(int64_t start, int64_t end) = 0;                                        // 103
    virtual double GetMinRoundTripTime() = 0;                                                               // 104
    virtual double GetMaxRoundTripTime() = 0;                                                               // 105
    virtual double GetAvgRoundTripTime() = 0;                                                               // 106
    virtual void ForEachEndpoint(std::function<void(const Endpoint&)> visit) = 0;                           // 107
    virtual uint64_t GetEndpointCount() = 0;                                                                // 108
};

} // namespace Quenta
