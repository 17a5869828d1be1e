#include "transport/lockstepflags.h"

namespace Quenta {

LockStepFlags::LockStepFlags()
{
    SetLogModuleName("TCPS");
}

void LockStepFlags::Traced(const char* text, bool on) const
{
    if (ShouldLog(Quenta::LogLevel::Trace))
        LogTextAtLevel(Quenta::LogLevel::Trace, std::string(text) + (on ? "1" : "0") + " on " + _tag);
}

void LockStepFlags::SetSendingLockStep(bool on)
{
    if (on && _sendingLockStep.load())
        LogAtLevel(Quenta::LogLevel::Error, "QN7219I sending LockStep already active");
    _sendingLockStep.store(on);
    Traced("QN7220I _sendingLockStep set to ", on);
}

void LockStepFlags::SetReceivingLockStep(bool on)
{
    if (on && _receivingLockStep.load())
        LogAtLevel(Quenta::LogLevel::Error, "QN7221I receiving LockStep already active");
    _receivingLockStep.store(on);
    Traced("QN7222I _receivingLockStep set to ", on);
}

void LockStepFlags::SetSendingMsg(bool on)
{
    if (on && _sendingMsg.load())
        LogAtLevel(Quenta::LogLevel::Error, "QN7223I _sendingMsg already on");
    if (!on && !_sendingMsg.load())
        LogAtLevel(Quenta::LogLevel::Error, "QN7224I _sendingMsg already off");
    _sendingMsg.store(on);
    Traced("QN7225I _sendingMsg set to ", on);
}

void LockStepFlags::SetReceivingMsg(bool on)
{
    if (on && _receivingMsg.load())
        LogAtLevel(Quenta::LogLevel::Error, "QN7226I _receivingMsg already on");
    if (!on && !_receivingMsg.load())
        LogAtLevel(Quenta::LogLevel::Error, "QN7227I _receivingMsg already off");
    _receivingMsg.store(on);
    Traced("QN7228I _receivingMsg set to ", on);
}

} // namespace Quenta
