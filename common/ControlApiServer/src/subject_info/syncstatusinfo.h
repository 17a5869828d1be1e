#pragma once

#include "subject_info/subjectinfo.h"

#include "modelcontract/interfaces/deviceinfo.h"

// Pushes "SYNC_STATUS" on the topic "VEYRA" when sending a simulated device's values to its paired
// network device has completed. Made and owned by the object-model handler; runs on the
// message-processing thread (the model client calls it while the bridge's responses are drained).
class SyncStatusInfo : public SubjectInfo {
    Q_OBJECT
public:
    using SubjectInfo::SubjectInfo;

    // The network device's record.
    void ProcessPublish(const Veyra::CNetDeviceInfo& device);
};
