/*
 * Joins the push's two fixed keys with the device's record and publishes them as one message.
 */
#include "subject_info/syncstatusinfo.h"

#include "handlers/devicerecord.h"

void SyncStatusInfo::ProcessPublish(const Veyra::CNetDeviceInfo& device)
{
    QJsonObject data{{"publishType", "SYNC_STATUS"}, {"command", "publish"}};
    DeviceRecord::Write(data, device, DeviceRecord::Column::SyncStatus);
    Publish(QJsonObject{{"topic", "VEYRA"}, {"data", data}});
}
