/*
 * Builds the push from the device's record and sends it before the optional catalogue event is
 * raised.
 */
#include "subject_info/fingerprintinfo.h"

#include "handlers/devicerecord.h"

#include "icatalogevents.h"

FingerprintInfo::FingerprintInfo(ICatalogEvents* catalog, QObject* parent) : SubjectInfo(parent), catalog(catalog) {}

// The two unnamed flags are ignored: a call with (false, true, false) still pushes but raises no
// event.
void FingerprintInfo::ProcessPublish(const Veyra::CNetDeviceInfo& device, bool fingerprintDiffers, bool, bool)
{
    QJsonObject data{{"publishType", "FINGERPRINT"}, {"command", "publish"}};
    DeviceRecord::Write(data, device, DeviceRecord::Column::SyncStatus);
    Publish(QJsonObject{{"topic", "VEYRA"}, {"data", data}});
    if (fingerprintDiffers && catalog)
        catalog->RaiseCatalogEvent(FingerprintConflictEvent, {{"[QNID]", device.name}});
}
