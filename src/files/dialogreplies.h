#pragma once

#include "filechooser.h"

#include "controlapi/messagehandler.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ControlApiServer;
class QtFileSystemInterface;

// The commands that show a file dialog (save as, open, the event-log export, a design import)
// answer without holding the message-processing thread while the user chooses: the dialog runs on
// the main thread, its answer comes back to the processing thread as a posted task, which goes on
// with the command and sends its reply; meanwhile every other request is served. One dialog at a
// time in the program: a command asking for another while one is open is refused (409).
// Any thread may ask; the answer always runs on the processing thread.
namespace DialogReplies {

// Fills the reply with the command's result; runs on the processing thread.
using Answered = std::function<void(const QString& chosen, HandlerResponse& response)>;

// Whether the request can be answered later: it came through the server (it has its command id)
// and runs on that server's processing thread. A request that cannot (a handler called directly)
// shows its dialog while its caller waits, as a one-step file operation does.
bool CanAnswerLater(ControlApiServer& server, const MessageInfo& request);

// Shows the dialog and returns at once with true; the reply goes to the request's connection once
// `answered` has run on the server's processing thread, unless `owner` has gone by then. False,
// with the refusal in `response`, when another dialog is open.
bool Ask(ControlApiServer& server, const MessageInfo& request, QPointer<QtFileSystemInterface> files,
         const FileDialogAsk& ask, std::weak_ptr<void> owner, Answered answered, HandlerResponse& response);

// Whether a dialog of these commands is open now.
bool IsOpen();

// The one dialog's turn for a dialog shown from a worker thread that may wait for it (a device-log
// download's "Save Log"): waits, polling, while another dialog is open, until it has the turn or
// `stop` says to give up; the turn goes with the object. Worker threads only, never the
// processing or the main thread.
class Turn {
public:
    explicit Turn(const std::function<bool()>& stop = {});
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool Taken() const { return taken; }

private:
    bool taken = false;
};

} // namespace DialogReplies
