#include "SaveLoadCoordinator/savesupervisorwiring.h"

#include "SaveLoadCoordinator/savesupervisor.h"

#include "filemanagementhandler.h"

void ConnectDirtyFlagToHandler(SaveSupervisor& supervisor, FileManagementHandler& handler, QObject* context)
{
    QObject::connect(
        &supervisor, &SaveSupervisor::DirtyFlagUpdated, context,
        [target = &handler](bool dirty) { target->OnVenueDirtyFlagChanged(dirty); }, Qt::DirectConnection);
}
