#pragma once
// The requests a device handle sends through the driver's parameter, subscription, log, event
// and command services. Owned by the handle (DeviceImpl), which it reaches only through its
// channel. Threads: any thread may call; it holds nothing but the driver and the channel, so it
// has no lock of its own.

#include "device/idevice.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <map>
#include <string>
#include <vector>

namespace Quenta {

class IDeviceChannel;
class IFolderModificationService;
class QuentaDriver;
struct LOGROW;

class QLINK_API DeviceCommandSet : public QuentaLoggable {
public:
    // The driver may be null: then nothing is sent.
    DeviceCommandSet(QuentaDriver* driver, IDeviceChannel& channel);
    DeviceCommandSet(const DeviceCommandSet&) = delete;
    DeviceCommandSet& operator=(const DeviceCommandSet&) = delete;

    void SetParameter(ObjectParamContainer& container);
    // Every request with a callback ends: one that found no connection is answered at once, failed.
    void SetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                      std::string handlerName);
    void SetSetParameterCallback(ParamReplyCallback callback);
    void GetParameter(ObjectParamContainer& container);
    void GetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                      std::string handlerName);
    void SetGetParameterCallback(ParamReplyCallback callback);

    void Subscribe(ObjectParamContainer& container);
    void Unsubscribe(ObjectParamContainer& container);
    void SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format);
    void UnsubscribePoll(const char* name);
    void Poll(const char* name);
    void SendLogRow(const LOGROW& row);
    void SubLog(int64_t mark, uint32_t priority);
    void UnsubLog();
    // No path asks for every event of the device.
    void SubscribeEvent(const std::string& path);
    void UnsubscribeEvent(const std::string& path);

    void Exec(const char* path, const char* command, const std::string& arguments, const std::string& requestId,
              ExecResultCallback callback);
    void Exec(const char* path, const char* command, const std::map<std::string, std::string>& arguments,
              const std::string& requestId, ExecResultCallback callback);
    void Exec(const char* path, const char* command, const std::vector<std::string>& arguments,
              const std::string& requestId, ExecResultCallback callback);
    void SetDefaultExecCallback(ExecResultCallback callback);

private:
    // The folder service, unless the handle is finalized (then the given line is logged) or the
    // driver has none.
    IFolderModificationService* FolderService(const char* finalizedText);
    void SendValues(bool set, ObjectParamContainer& container, const char* finalizedText);
    void SendValues(bool set, ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                    std::string handlerName, const char* finalizedText, const char* deferredText);
    void SendEventRequest(bool subscribe, const std::string& path, const char* noDriver, const char* noService);
    template <class Arguments>
    void SendExec(const char* path, const char* command, const Arguments& arguments, const std::string& requestId,
                  ExecResultCallback callback);

    QuentaDriver* const driver_;
    IDeviceChannel& channel_;
};

} // namespace Quenta
