#pragma once

#include "subject_info/subjectinfo.h"

#include "modelcontract/interfaces/deviceinfo.h"

class ICatalogEvents;

// Pushes "FINGERPRINT" on the topic "VEYRA" when a device's fingerprint, name or container no
// longer agrees with the program's, and raises catalogue event 5005 when the fingerprint is the
// difference, through `catalog` (none: no event). Made and owned by the object-model handler; runs
// on the message-processing thread.
class FingerprintInfo : public SubjectInfo {
    Q_OBJECT
public:
    // `catalog` outlives the subject.
    explicit FingerprintInfo(ICatalogEvents* catalog, QObject* parent = nullptr);

    static constexpr int FingerprintConflictEvent = 5005;

    // Only the fingerprint flag changes what happens: the event follows the push.
    void ProcessPublish(const Veyra::CNetDeviceInfo& device, bool fingerprintDiffers, bool nameDiffers,
                        bool containerDiffers);

private:
    ICatalogEvents* catalog;
};
