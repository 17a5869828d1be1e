/*
 * Builds the one manager on first use, kept until exit.
 */
#include "Utils/portrecoverymanager.h"

PortRecoveryManager* PortRecoveryManager::instance()
{
    static PortRecoveryManager manager;
    return &manager;
}
