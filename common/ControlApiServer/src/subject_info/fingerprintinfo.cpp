#include "subject_info/fingerprintinfo.h"

#include "handlers/devicerecord.h"

#include "controlapiserver.h"

void FingerprintInfo::ProcessPublish(const Veyra::CNetDeviceInfo& device, bool fingerprintDiffers, bool, bool)
{
    QJsonObject data{{"publishType", "FINGERPRINT"}, {"command", "publish"}};
    DeviceRecord::Write(data, device, DeviceRecord::Column::SyncStatus);
    Publish(QJsonObject{{"topic", "VEYRA"}, {"data", data}});
    if (fingerprintDiffers)
        ControlApiServer::GetInstance().RaiseCatalogEvent(FingerprintConflictEvent, {{"[QNID]", device.name}});
}
