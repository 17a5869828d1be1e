/*
 * Turns one settings-file notice into a JSON message, logs it and hands it to the base class's
 * Publish, with no filter for repeated calls.
 */
#include "subject_info/appsettingsfileeventinfo.h"

#include "logging/HLogger.h"

#include <QJsonDocument>
#include <QJsonObject>

AppSettingsFileEventInfo::AppSettingsFileEventInfo(QObject* parent) : SubjectInfo(parent) {}

void AppSettingsFileEventInfo::processPublish(const QString& /*topic*/, const QString& /*updateType*/,
                                              const QString& fileName, bool modified)
{
    TAVRIN_LOG(Debug, "AppSettingsFileEventInfo::processPublish", "Publishing the APPSETTINGS_FILE_MODIFIED command");
    // Topic and update type are written as literals, so the two unnamed arguments have no effect
    // on the message. Between calls on one subject, the arguments that shape it are fileName and
    // modified.
    const QJsonObject message{{"topic", "FILE_MANAGEMENT"},
                              {"status", 200},
                              {"data", QJsonObject{{"command", command},
                                                   {"updateType", "APPSETTINGS_FILE_MODIFIED"},
                                                   {"fileName", fileName},
                                                   {"isModified", modified}}}};
    TAVRIN_LOG(Debug, "AppSettingsFileEventInfo::processPublish",
               QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)).toStdString());
    Publish(message);
}
