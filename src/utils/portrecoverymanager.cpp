#include "portrecoverymanager.h"

PortRecoveryManager* PortRecoveryManager::instance()
{
    static PortRecoveryManager manager;
    return &manager;
}
