#pragma once

#include <QString>

// Names one subscribed parameter. The key joins the requester's device id, the path and the
// format name with ":".
struct ParameterIdentifier {
    ParameterIdentifier() = default;
    ParameterIdentifier(QString deviceId, QString deviceGuid, QString path, QString format, QString spare = QString())
        : deviceId(std::move(deviceId)),
          deviceGuid(std::move(deviceGuid)),
          path(std::move(path)),
          format(std::move(format)),
          spare(std::move(spare)),
          key(JoinKey(this->deviceId, this->path, this->format))
    {}

    QString deviceId; // as the requester names the device (a GUID, or a name)
    QString deviceGuid;
    QString path;
    QString format; // as the requester gave it
    QString spare;  // listeners and push subjects keep the last value here
    QString key;

    bool operator==(const ParameterIdentifier&) const = default;

private:
    // In one allocation: identifiers are made by the thousand when a group's members are bound.
    static QString JoinKey(const QString& deviceId, const QString& path, const QString& format)
    {
        QString joined;
        joined.reserve(deviceId.size() + path.size() + format.size() + 2);
        joined.append(deviceId).append(u':').append(path).append(u':').append(format);
        return joined;
    }
};
