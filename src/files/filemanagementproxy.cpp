#include "filemanagementproxy.h"

#include "controlapi/subject_info/subscriptioninfo.h"
#include "filemanagementhandler.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QPointer>

using TavrinShared::FormatLogMessage;

namespace {
constexpr const char* Topic = "FILE_MANAGEMENT";
const QJsonObject SettingsModified{{"updateType", "APPSETTINGS_FILE_MODIFIED"}};
} // namespace

FileManagementProxy::FileManagementProxy(QObject* parent, FileManagementHandler* handlerArg)
    : QObject(parent),
      handler(handlerArg)
{
    if (!handler)
        return;
    // Called on the handler's thread; the signal reaches the shell queued.
    handler->SetAppSettingsChangedCallback([this] {
        TAVRIN_LOG(Debug, "FileManagementProxy", "FileManagementProxy: Received appSettingsChanged callback");
        emit appSettingsFileModified(SettingsModified);
    });
    handler->SetSystemThemeCallback([this](bool isDark) {
        TAVRIN_LOG(Debug, "FileManagementProxy",
                   FormatLogMessage("FileManagementProxy: Received systemThemeChanged callback, isDark: {}", isDark));
        emit systemThemeChanged(isDark);
    });
}

bool FileManagementProxy::getInitialSystemIsDark()
{
    return handler ? handler->readSystemTheme() : true;
}

void FileManagementProxy::onHandlerThread(std::function<void()> task)
{
    handler->RunOnHandlerThread(std::move(task));
}

void FileManagementProxy::processMessage(QString command, QJsonObject data)
{
    if (!handler)
        return;
    TAVRIN_LOG(Debug, "FileManagementProxy::processMessage",
               FormatLogMessage("FileManagementProxy processMessage: {}", command.toStdString()));
    data.insert("command", command);
    QPointer<FileManagementProxy> self(this);
    onHandlerThread([self, handler = handler, command, data] {
        HandlerResponse response;
        const bool success = handler->ProcessMessage(response, MessageInfo{}, data);
        const QJsonObject reply{{"command", command},
                                {"statusCode", static_cast<qint64>(response.status)},
                                {"responseData", response.response},
                                {"success", success}};
        if (self)
            emit self->responseReceived(reply);
    });
}

void FileManagementProxy::processPublish(QString eventType)
{
    if (eventType.isEmpty() || !handler)
        return;
    TAVRIN_LOG(Debug, "FileManagementProxy::processPublish",
               FormatLogMessage("FileManagementProxy processPublish: {}", eventType.toStdString()));
    if (eventType == QLatin1String("APPSETTINGS_FILE_MODIFIED")) {
        TAVRIN_LOG(Debug, "FileManagementProxy::processPublish",
                   "FileManagementProxy: Processing APPSETTINGS_FILE_MODIFIED");
        emit appSettingsFileModified(SettingsModified);
    }
    onHandlerThread([handler = handler, eventType] {
        // The window is closing: what autosave still holds for the devices goes out first.
        if (eventType == QLatin1String("APP_CLOSE_EVENT"))
            handler->FlushSaveToDevices();
        if (SubscriptionInfo* subscribers = handler->GetSubscriptionInfo())
            subscribers->processPublish(QString::fromLatin1(Topic), eventType);
    });
}
