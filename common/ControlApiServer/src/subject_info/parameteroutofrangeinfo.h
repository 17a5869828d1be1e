#pragma once

#include "subject_info/subjectinfo.h"

// The push on the topic "ACTION_GROUP" telling a client that a contribution group's total would
// leave its available range. Held by the action-group handler for the life of the process;
// message-processing thread.
class ParameterOutOfRangeInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit ParameterOutOfRangeInfo(QObject* parent = nullptr);

    // causedByEnableChange: enabling or disabling a group caused it; attemptedEnableValue is then the
    // enable state that was tried (and only then part of the push).
    void ProcessPublish(bool causedByEnableChange, bool attemptedEnableValue);
};
