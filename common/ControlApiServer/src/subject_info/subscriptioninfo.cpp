/*
 * Wraps an event name in a status message, logs it and publishes it through the base.
 */
#include "subject_info/subscriptioninfo.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"
#include "logging/QStringLogStream.h"

#include <QJsonDocument>
#include <QJsonObject>

SubscriptionInfo::SubscriptionInfo(QObject* parent) : SubjectInfo(parent) {}

void SubscriptionInfo::processPublish(const QString& topic, const QString& eventName)
{
    TAVRIN_LOG(Debug, "SubscriptionInfo::processPublish", TavrinShared::FormatLogMessage("{}: {}", topic, eventName));
    // command is the base's member, "publish" unless changed; the event name travels as
    // updateType, so clients tell events apart by that key.
    const QJsonObject message{
        {"topic", topic}, {"status", 200}, {"data", QJsonObject{{"command", command}, {"updateType", eventName}}}};
    TAVRIN_LOG(Debug, "SubscriptionInfo::processPublish",
               QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)).toStdString());
    Publish(message);
}
