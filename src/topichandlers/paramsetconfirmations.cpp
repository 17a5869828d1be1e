/*
 * Sends a parameter write to the model and chooses between two roads for its reply: straight back
 * in the caller's response, or held in a table until an outcome or the deadline arrives. Set makes
 * the write and either replies itself or files a waiting entry; posted answers and the timer both
 * end in Finish, which replies through the held DeferredReply and drops the entry. The table, the
 * counts and the generation carry no lock, so they belong to the processing thread; only the small
 * early-answer record is locked.
 */
#include "paramsetconfirmations.h"

#include "param_handler_support.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

using namespace ParamHandlerSupport;

namespace {

constexpr const char* Function = "ParamHandler::ProcessMessage";

// The model's own answer, given on the calling thread while the write was still being made: kept
// for the caller to reply at once. A device's answer comes on another thread, at any time, even
// before the call returns; it always takes the posted road, so that its reply names the device's
// reason whatever the timing.
struct EarlyAnswer {
    // Guards returned and outcome, which the model's callback may reach on another thread while
    // Set is finishing.
    std::mutex lock;
    bool returned = false;
    std::thread::id caller = std::this_thread::get_id();
    std::optional<std::pair<bool, std::string>> outcome;
};

} // namespace

bool ParamSetConfirmations::Set(IModelInterface& model, HandlerResponse& response, const MessageInfo& info,
                                const std::string& guid, const std::string& path, const std::string& value,
                                const std::string& format)
{
    const auto held = perConnection.find(info.connectionId);
    // Checked before the write is made, so a refused request never reaches the model. A connection
    // already holding 256 replies is refused its next write while others go on, until 4096 are
    // held in all.
    if (static_cast<int>(waiting.size()) >= MaxWaiting ||
        (held != perConnection.end() && held->second >= MaxWaitingPerConnection)) {
        Warn(Function, "Error occurred in SET_PARAMETER, too many writes wait for their devices' answers");
        Reply(response, 500, QStringLiteral("Error: SET_PARAMETER refused, too many writes wait for their devices"));
        return true;
    }
    // Ids are not reused, even after Reset, so a late answer finds no entry rather than another
    // write's.
    const std::uint64_t id = ++nextId;
    const std::uint64_t made = generation;
    auto early = std::make_shared<EarlyAnswer>();
    model.SetParameterConfirmed(guid, path, value, format,
                                [this, early, id, made](bool taken, const std::string& error) {
                                    {
                                        std::lock_guard<std::mutex> guard(early->lock);
                                        // The thread alone does not decide: a callback on this
                                        // same thread after Set has returned must be posted, since
                                        // outcome is no longer read then.
                                        if (!early->returned && std::this_thread::get_id() == early->caller) {
                                            early->outcome = std::make_pair(taken, error);
                                            return;
                                        }
                                    }
                                    // On the device's thread: the reply is the processing thread's to send.
                                    post([this, id, made, taken, error] {
                                        if (made == generation)
                                            Finish(id, taken, error, true);
                                    });
                                });
    {
        // Setting returned and reading outcome under one lock means an answer is either seen here
        // or posted, not lost between the two.
        std::lock_guard<std::mutex> guard(early->lock);
        early->returned = true;
        if (early->outcome) {
            if (early->outcome->first) {
                Reply(response, 200, QStringLiteral("SET successful"));
            } else {
                Warn(Function, "Error occurred in SET_PARAMETER, VeyraClient returned failure for message");
                Reply(response, 500, QStringLiteral("Error: VeyraClient failed to return SET request"));
            }
            return true;
        }
    }
    // Filed after the model call, yet in time for an answer already posted: posted tasks run later
    // on this same thread.
    waiting.emplace(id, Waiting{DeferredReply(clients, info), Text(path)});
    ++perConnection[info.connectionId];
    // The timer is not cancelled by an answer; it then finds no entry and does nothing.
    QTimer::singleShot(Deadline, [this, id, made] {
        if (made == generation)
            Finish(id, false, std::string(), false);
    });
    return false;
}

void ParamSetConfirmations::Finish(std::uint64_t id, bool taken, const std::string& error, bool late)
{
    const auto entry = waiting.find(id);
    if (entry == waiting.end())
        return; // answered already, or its connection went
    HandlerResponse response;
    response.response.insert(QStringLiteral("command"), QStringLiteral("AT_SET_PARAMETER"));
    if (taken) {
        Reply(response, 200, QStringLiteral("SET successful"));
    } else {
        const QString why = late ? QStringLiteral("Error: SET_PARAMETER failed on the device: ") + Text(error)
                                 : QStringLiteral("Error: SET_PARAMETER was not confirmed by the device in time");
        Warn(Function, "Error occurred in SET_PARAMETER of " + entry->second.path + ": " + why);
        Reply(response, 500, why);
    }
    // Sent before Forget, which destroys the entry and the reply in it.
    entry->second.reply.Send(response);
    Forget(entry);
}

void ParamSetConfirmations::Forget(std::unordered_map<std::uint64_t, Waiting>::iterator entry)
{
    // The connection id is read from the entry, so the count is lowered before the entry is
    // erased.
    const auto count = perConnection.find(entry->second.reply.Info().connectionId);
    if (count != perConnection.end() && --count->second <= 0)
        perConnection.erase(count);
    waiting.erase(entry);
}

void ParamSetConfirmations::ClientDisconnected(const std::string& connectionId)
{
    for (auto entry = waiting.begin(); entry != waiting.end();) {
        if (entry->second.reply.Info().connectionId == connectionId)
            entry = waiting.erase(entry);
        else
            ++entry;
    }
    perConnection.erase(connectionId);
}

void ParamSetConfirmations::Reset()
{
    waiting.clear();
    perConnection.clear();
    ++generation;
}
