#pragma once

#include <QLockFile>
#include <QString>

// The single-instance rule's platform layer: the lock file, the named mutex that marks a running
// first instance to other processes, and the place of the hand-over socket. Everything lies in a
// folder of the current user's own (the runtime folder, readable by the user alone), so two users
// of one machine each run their own instance and no other user can reach this user's socket.
// Main thread.
class SingleInstanceLock {
public:
    // The lock on name in the user's folder; not taken yet.
    explicit SingleInstanceLock(const QString& name);

    // Takes the lock within timeoutMs (0: without waiting). A lock left by a process that no
    // longer runs is stale and taken over.
    bool tryLock(int timeoutMs);
    void setStaleLockTime(int milliseconds);
    bool isLocked() const;
    QString fileName() const { return path; }

    // The user's own folder for the lock, the named mutex, the hand-over socket and the control
    // API's access file: the runtime folder, else a private folder in the temporary folder.
    static QString UserFolder();
    // path when it is, or could be made, a real folder (no link) of the current user's with no
    // rights for anyone else; otherwise (logged) a fresh private folder made once per process,
    // or empty when none can be made.
    static QString OwnPrivateFolder(const QString& path);
    // The full path of the hand-over socket called name.
    static QString LocalServerPath(const QString& name);
    // The named mutex: a marker file called name, held locked until the process ends. The result
    // is not needed by the program; other processes can test the marker.
    static bool CreateNamedMutex(const QString& name);
    // Whether a process holds the named mutex called name.
    static bool IsNamedMutexHeld(const QString& name);

private:
    QString path;
    QLockFile lock;
};
