#pragma once

class FileManagementHandler;
class QObject;
class SaveSupervisor;

// Start-up: the supervisor's merged dirty flag reaches the file management handler directly, on
// the thread that changed it (the handler posts its push). The connection lasts while `context`
// does.
void ConnectDirtyFlagToHandler(SaveSupervisor& supervisor, FileManagementHandler& handler, QObject* context);
