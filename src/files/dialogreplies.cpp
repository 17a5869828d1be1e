/*
 * Runs a file dialog on the main thread without blocking the thread that asked, then finishes the
 * command on the processing thread. Ask claims the single dialog slot and queues the dialog;
 * Finish posts the answer back and sends the reply. Turn claims the same slot for workers that can
 * wait.
 */
#include "dialogreplies.h"

#include "fsinternal.h"
#include "qtfilesysteminterface.h"

#include "controlapi/controlapiserver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace DialogReplies {

namespace {

// Taken with exchange, which tests and sets in one step, so two threads cannot both claim the
// dialog.
std::atomic<bool> open{false};

// The owner is checked inside the posted task, just before `answered` runs, as it may go while the
// task is queued.
void Finish(ControlApiServer& server, const MessageInfo& request, const std::weak_ptr<void>& owner,
            const Answered& answered, const QString& chosen)
{
    server.PostToProcessingThread([&server, request, owner, answered, chosen] {
        if (owner.expired()) // the handler went while the user chose
            return;
        HandlerResponse response;
        answered(chosen, response);
        server.SendLateReply(request, response);
    });
}

} // namespace

bool CanAnswerLater(ControlApiServer& server, const MessageInfo& request)
{
    QCoreApplication* const application = QCoreApplication::instance();
    return !request.commandId.empty() && application && QThread::currentThread() != application->thread() &&
           server.IsServiceThread();
}

bool IsOpen()
{
    return open.load();
}

bool Ask(ControlApiServer& server, const MessageInfo& request, QPointer<QtFileSystemInterface> files,
         const FileDialogAsk& ask, std::weak_ptr<void> owner, Answered answered, HandlerResponse& response)
{
    if (open.exchange(true)) {
        FS_LOG(Warning, "DialogReplies::Ask", "A file dialog is open already: {} refused", request.commandId);
        response.status = 409;
        response.response.insert("error", QStringLiteral("Another file dialog is open: close it first"));
        return false;
    }
    QCoreApplication* const application = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        application,
        [&server, request, files, ask, owner, answered] {
            QString chosen;
            if (QtFileSystemInterface* fileSystem = files.data())
                chosen = fileSystem->showDialog(ask); // modal: the main thread's loop turns meanwhile
            // Freed before the reply is posted, so a command sent in response to it can open the
            // next dialog.
            open = false;
            Finish(server, request, owner, answered, chosen);
        },
        Qt::QueuedConnection);
    return true;
}

Turn::Turn(const std::function<bool()>& stop)
{
    while (!(taken = !open.exchange(true))) {
        if (stop && stop())
            return;
        QThread::msleep(50);
    }
}

// A turn that gave up must not clear the flag, which then belongs to another dialog.
Turn::~Turn()
{
    if (taken)
        open = false;
}

} // namespace DialogReplies
