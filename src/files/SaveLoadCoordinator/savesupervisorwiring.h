#pragma once

class AutoSaveProcessor;
class FileManagementHandler;
class QObject;
class QThread;
class SaveSupervisor;

// Start-up: the supervisor's merged dirty flag reaches the file management handler directly, on
// the thread that changed it (the handler posts its push). The connection lasts while `context`
// does.
void ConnectDirtyFlagToHandler(SaveSupervisor& supervisor, FileManagementHandler& handler, QObject* context);

// Start-up: autosave moves to `thread` and every call of the supervisor reaches it queued there
// (the outgoing venue's snapshot ahead of the stop that writes it); the thread's start starts it.
// Main thread, before the thread starts.
void ConnectAutoSave(SaveSupervisor& supervisor, AutoSaveProcessor& processor, QThread& thread);

// Shut-down, once the processing thread has stopped (so nothing else touches the venue), on the
// main thread: a pending change is queued as autosave's final snapshot.
void QueueFinalSnapshotAtExit(SaveSupervisor& supervisor, AutoSaveProcessor& processor);

// Shut-down: the last pass, queued on the autosave thread, then the thread's end, waited for.
void StopAutoSave(AutoSaveProcessor& processor, QThread& thread);
