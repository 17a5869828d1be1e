#include "SaveLoadCoordinator/savesupervisorwiring.h"

#include "SaveLoadCoordinator/autosaveprocessor.h"
#include "SaveLoadCoordinator/savesupervisor.h"

#include "filemanagementhandler.h"
#include "utils/threadhandoff.h"

#include <QThread>

#include <chrono>
#include <future>
#include <memory>

void ConnectDirtyFlagToHandler(SaveSupervisor& supervisor, FileManagementHandler& handler, QObject* context)
{
    QObject::connect(
        &supervisor, &SaveSupervisor::DirtyFlagUpdated, context,
        [target = &handler](bool dirty) { target->OnVenueDirtyFlagChanged(dirty); }, Qt::DirectConnection);
}

void ConnectAutoSave(SaveSupervisor& supervisor, AutoSaveProcessor& processor, QThread& thread)
{
    processor.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &processor, &AutoSaveProcessor::start);
    QObject::connect(&supervisor, &SaveSupervisor::FinalSnapshot, &processor, &AutoSaveProcessor::SetFinalSnapshot);
    QObject::connect(&supervisor, &SaveSupervisor::ModelChangeStart, &processor, &AutoSaveProcessor::stop);
    QObject::connect(&supervisor, &SaveSupervisor::ModelChangeEnd, &processor, &AutoSaveProcessor::start);
    QObject::connect(&supervisor, &SaveSupervisor::SaveToDevicesFlush, &processor,
                     &AutoSaveProcessor::SaveToDevicesFlush);
    QObject::connect(&supervisor, &SaveSupervisor::SaveToDevicesEnabledChanged, &processor,
                     &AutoSaveProcessor::SetSaveToDevicesEnabled);
    QObject::connect(&supervisor, &SaveSupervisor::RecoveryInfoFileDeletionRequested, &processor,
                     &AutoSaveProcessor::DeleteRecoveryInfoFile);
}

void QueueFinalSnapshotAtExit(SaveSupervisor& supervisor, AutoSaveProcessor& processor)
{
    AutoSaveSnapshot last;
    last.pending = supervisor.IsAutoSavePending();
    // An edit made since the last pass on a venue that was clean: without the info next to the
    // copy, the next start would not offer it. A close from the page has cleared this.
    last.writeRecoveryInfo = supervisor.IsDirty() && supervisor.IsRecoveryInfoPending();
    if (!last.pending && !last.writeRecoveryInfo)
        return;
    last.venueName = supervisor.GetVenueName();
    last.lastSavedPath = supervisor.GetLastSavedPath();
    if (last.pending)
        last.venue = supervisor.SerializeVenue();
    postToThreadOf(&processor,
                   [&processor, last = std::move(last)]() mutable { processor.SetExitSnapshot(std::move(last)); });
}

void StopAutoSave(AutoSaveProcessor& processor, QThread& thread)
{
    if (thread.isRunning()) {
        // Waited for: a quit right behind a queued stop ends the loop as soon as a running pass
        // returns, and the stop and the final snapshot queued ahead of it would never run.
        auto stopped = std::make_shared<std::promise<void>>();
        std::future<void> done = stopped->get_future();
        postToThreadOf(&processor, [&processor, stopped] {
            processor.stop(true);
            stopped->set_value();
        });
        while (thread.isRunning() && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            continue;
        thread.quit();
        thread.wait();
    }
    acceptHandoff(&processor);
}
