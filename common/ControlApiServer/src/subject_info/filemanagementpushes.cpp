/*
 * Builds the file topic's fixed-record messages, logs each as compact JSON and publishes it. The
 * three subjects share Envelope for the outer frame and LogAndPublish for the last step, so the
 * logged text and the published message come from the same object. None of them keeps state or
 * drops repeats.
 */
#include "subject_info/filemanagementpushes.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"
#include "logging/QStringLogStream.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject Envelope(QJsonObject data)
{
    // The status is a constant here: a start file that does not exist produces no message at all,
    // not one with another status.
    return QJsonObject{{"topic", "FILE_MANAGEMENT"}, {"status", 200}, {"data", data}};
}

void LogAndPublish(SubjectInfo& subject, const char* caller, const QJsonObject& message)
{
    // The caller's name is passed in so that the log entry points to the publishing method, not to
    // this helper.
    TAVRIN_LOG(Debug, caller, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)).toStdString());
    subject.Publish(message);
}

} // namespace

StartupConfigInfo::StartupConfigInfo(QObject* parent) : SubjectInfo(parent) {}

void StartupConfigInfo::processPublish(const QString& path)
{
    TAVRIN_LOG(Debug, "StartupConfigInfo::processPublish",
               TavrinShared::FormatLogMessage("ProcessPublish: Config File path: {}", path));
    const QFileInfo file(path);
    if (!file.exists()) {
        TAVRIN_LOG(Warning, "StartupConfigInfo::processPublish",
                   TavrinShared::FormatLogMessage("Config File does not exists: {}", path));
        return;
    }
    QString name = file.fileName();
    // "/shows/tour.malv" gives configName "tour" and configPath "/shows". The removal is not tied
    // to the end of the name, so "a.malv.b.malv" becomes "a.b".
    name.remove(QStringLiteral(".malv"), Qt::CaseSensitive);
    // The last two members are constants, not derived from the file. A relative path is resolved
    // against the working directory by absolutePath.
    LogAndPublish(*this, "StartupConfigInfo::processPublish",
                  Envelope({{"command", command},
                            {"updateType", "FILE_LOADED_INFO"},
                            {"configPath", file.absolutePath()},
                            {"configName", name},
                            {"isAppSandboxfile", true},
                            {"m_isSavedConfigOpened", true}}));
}

SystemThemeInfo::SystemThemeInfo(QObject* parent) : SubjectInfo(parent) {}

void SystemThemeInfo::processPublish(bool dark)
{
    // Every call publishes, even when the theme is the same as in the previous one.
    LogAndPublish(*this, "SystemThemeInfo::processPublish",
                  Envelope({{"command", command}, {"updateType", "SYSTEM_THEME"}, {"darkModeEnabled", dark}}));
}

VenueEventInfo::VenueEventInfo(QObject* parent) : SubjectInfo(parent) {}

void VenueEventInfo::processPublish(bool dirty)
{
    TAVRIN_LOG(Debug, "VenueEventInfo::processPublish", "Publishing the VENUE_DIRTY_FLAG command");
    LogAndPublish(*this, "VenueEventInfo::processPublish",
                  Envelope({{"command", command}, {"updateType", "VENUE_DIRTY_FLAG"}, {"isVenueDirty", dirty}}));
}
