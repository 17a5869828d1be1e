/*
 * Carries a termination signal from its handler into the event loop. The signal handler records
 * the signal and writes its number into a pipe; a socket notifier on the read end then runs
 * onReadable, which calls the owner's handler as ordinary code. The destructor puts the previous
 * actions back. The signal handler reaches the pipe through file-level variables, which is why
 * only one object may be active.
 */
#include "Platform/termination_signals.h"

#include "logging/HLogger.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> Handled{SIGTERM, SIGINT, SIGHUP};

// What the handler may touch: plain words, set before the handlers go in.
volatile std::sig_atomic_t writeDescriptor = -1;
volatile std::sig_atomic_t received = 0;
std::array<struct sigaction, Handled.size()> previous{};
std::atomic<bool> taken{false}; // one instance per process

void OnTerminationSignal(int number)
{
    // The handler can interrupt code that is about to read errno, and write may change it.
    const int savedErrno = errno;
    if (received != 0) {
        // Asked again: the default action ends the process once this handler returns.
        ::signal(number, SIG_DFL);
        ::raise(number);
        errno = savedErrno;
        return;
    }
    received = number;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(writeDescriptor, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(Handler handlerArg) : handler(std::move(handlerArg))
{
    const char* const caller = "TerminationSignals::TerminationSignals";
    if (taken.exchange(true)) {
        TAVRIN_LOG(Error, caller, "Termination signals are handled by another object already");
        return;
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        TAVRIN_LOG(Error, caller, std::string("No pipe for the termination signals: ") + std::strerror(errno));
        // Gives the place back, so a later object can try again.
        taken = false;
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    writeDescriptor = writeEnd;
    received = 0;
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { onReadable(); });

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : Handled)
        sigaddset(&action.sa_mask, number); // one handler at a time
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // One failure clears this mark, while the handlers already set stay in place.
    installed = true;
    for (std::size_t i = 0; i < Handled.size(); ++i)
        if (::sigaction(Handled[i], &action, &previous[i]) != 0) {
            TAVRIN_LOG(Error, caller, "Cannot handle " + Name(Handled[i]) + ": " + std::strerror(errno));
            installed = false;
        }
}

TerminationSignals::~TerminationSignals()
{
    // An object that set up no pipe must not touch another's handlers or its claim.
    if (readEnd < 0)
        return;
    // The handlers go first, so that none writes to a closed pipe.
    for (std::size_t i = 0; i < Handled.size(); ++i)
        ::sigaction(Handled[i], &previous[i], nullptr);
    notifier.reset();
    writeDescriptor = -1;
    ::close(writeEnd);
    ::close(readEnd);
    taken = false;
}

std::string TerminationSignals::Name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signalNumber);
    }
}

void TerminationSignals::onReadable()
{
    unsigned char bytes[16];
    ssize_t got = 0;
    int last = 0;
    // Empties the pipe until the non-blocking read fails; the last byte is the signal number, such
    // as 15 for SIGTERM.
    while ((got = ::read(readEnd, bytes, sizeof bytes)) > 0)
        last = bytes[got - 1];
    if (last == 0)
        return;
    // Once: later signals end the process by themselves.
    notifier->setEnabled(false);
    if (handler)
        handler(last);
}
