/*
 * Converts the arguments of three discovery callbacks into JSON and publishes them under one
 * topic. Each method fills a flat data object, marks it with its own publishType, wraps it through
 * Push and calls the base class's Publish. Nothing is remembered between calls, so a repeated
 * notice is published again.
 */
#include "subject_info/discoveryinfo.h"

#include "handlers/devicerecord.h"

#include "caslogging.h"

#include <QString>

namespace {

constexpr const char* Topic = "DEVICE_DISCOVERY";

QJsonObject Push(QJsonObject data)
{
    return QJsonObject{{"topic", Topic}, {"data", data}};
}

} // namespace

void DiscoveryInfo::ProcessPublish(const Veyra::CNetDeviceInfo& device, bool discovered)
{
    QJsonObject data{{"publishType", "DISCOVERY"}, {"command", "publish"}};
    // Write receives the object with publishType and command already in it. "discovered" is
    // inserted afterwards, so it replaces a member of that name if the record has one.
    DeviceRecord::Write(data, device, DeviceRecord::Column::Discovery);
    data.insert("discovered", discovered);
    Publish(Push(data));
}

void IdentifyInfo::ProcessPublish(const Veyra::xLocateInfo& notice, bool isLocate)
{
    // The timeout travels as a string, not a number. isLocate comes from the separate argument,
    // not from the notice, and is independent of isReply.
    const QJsonObject data{{"publishType", "IDENTIFY"},
                           {"command", "publish"},
                           {"name", QString::fromStdString(notice.name)},
                           {"guid", QString::fromStdString(notice.guid)},
                           {"ip", QString::fromStdString(notice.ip)},
                           {"mac", QString::fromStdString(notice.mac)},
                           {"isReply", notice.isReply},
                           {"timeout", QString::fromStdString(notice.timeout)},
                           {"port", notice.port},
                           {"isLocate", isLocate}};
    Publish(Push(data));
}

void ListenerInfo::ProcessPublish(const std::string& address, std::uint16_t port, bool added)
{
    CAS_LOG(Debug, "ListenerInfo::ProcessPublish",
            "Add/Remove Listener callback received w/ ip: " + address + ", port: " + std::to_string(port) +
                ", add: " + (added ? "1" : "0"));
    // The flag goes out as a JSON boolean, although the log line above writes it as 1 or 0.
    const QJsonObject data{{"publishType", "LISTENER"},
                           {"command", "publish"},
                           {"ip", QString::fromStdString(address)},
                           {"port", static_cast<int>(port)},
                           {"isAdded", added}};
    Publish(Push(data));
}
