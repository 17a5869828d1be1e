#include "discoverytargets.h"

#include <QHostAddress>
#include <QStringList>

namespace DeviceReach {

bool ParseEndpoint(const QString& text, bool allowAnyPort, Endpoint& out, QString& error)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        error = QStringLiteral("no port in \"%1\"").arg(trimmed.left(64));
        return false;
    }
    QString host = trimmed.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (!address.setAddress(host) || host.contains(QLatin1Char('%'))) {
        error = QStringLiteral("not an address: \"%1\"").arg(host.left(64));
        return false;
    }
    bool ok = false;
    const uint port = trimmed.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535 || (port == 0 && !allowAnyPort)) {
        error = QStringLiteral("bad port in \"%1\"").arg(trimmed.left(64));
        return false;
    }
    out.address = address.toString().toStdString();
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

bool ParseTargets(const QString& text, std::vector<Endpoint>& out, QString& error)
{
    out.clear();
    if (text.size() > MaxSettingLength) {
        error = QStringLiteral("the list is longer than %1 characters").arg(MaxSettingLength);
        return false;
    }
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() > MaxTargets) {
        error = QStringLiteral("more than %1 targets").arg(MaxTargets);
        return false;
    }
    std::vector<Endpoint> targets;
    targets.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        Endpoint endpoint;
        if (!ParseEndpoint(part, false, endpoint, error))
            return false;
        targets.push_back(std::move(endpoint));
    }
    out = std::move(targets);
    return true;
}

} // namespace DeviceReach
