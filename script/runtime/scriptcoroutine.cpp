#include "runtime/scriptcoroutine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include <link.h>
#include <pthread.h>
#include <unistd.h>

void CoroutineSemaphore::post()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
    }
    condition.notify_one();
}

void CoroutineSemaphore::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return count > 0; });
    --count;
}

struct CScriptThread::State {
    std::atomic<int> exitCode{-1};
    std::atomic<bool> runRequested{false};
    std::atomic<bool> active{false};
    std::atomic<bool> started{false};
    // Cleared when the owner goes while its thread still runs.
    std::atomic<CScriptThread*> owner{nullptr};
    // Set once the thread object is stored, so that the body never races the store.
    std::atomic<bool> stored{false};
    // A pthread because std::thread cannot be given a stack size.
    pthread_t thread{};
    bool joinable = false;
    std::size_t stackSize = CScriptThread::kDefaultStackSize;
    std::thread::id id;
    // Posted when the body ends after its owner went (nobody else would wake the caller).
    std::shared_ptr<CoroutineSemaphore> exitSignal;
};

CScriptThread::CScriptThread() : state(std::make_shared<State>())
{
    state->owner = this;
}

namespace {

// The C library carves a thread's static TLS out of the top of its stack, and a sanitizer's
// thread state lives there too (most of a megabyte with ThreadSanitizer): added to the size asked
// for, so that the body gets the stack it was promised.
std::size_t staticTlsSize()
{
    static const std::size_t size = [] {
        std::size_t total = 0;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_TLS)
                        *static_cast<std::size_t*>(data) += info->dlpi_phdr[i].p_memsz + info->dlpi_phdr[i].p_align;
                return 0;
            },
            &total);
        return total;
    }();
    return size;
}

void joinThread(pthread_t thread)
{
    if (const int failed = pthread_join(thread, nullptr))
        throw std::system_error(failed, std::generic_category(), "joining a script thread");
}

} // namespace

CScriptThread::~CScriptThread()
{
    state->owner = nullptr;
    if (!state->joinable)
        return;
    if (onOwnThread()) {
        pthread_detach(state->thread);
        state->joinable = false;
        return;
    }
    state->runRequested = false;
    state->joinable = false;
    // A destructor cannot report a failed join; the thread is ours, so it does not fail.
    pthread_join(state->thread, nullptr);
}

void CScriptThread::threadExited(int) {}

void CScriptThread::setStackSize(std::size_t bytes)
{
    state->stackSize = std::max<std::size_t>(bytes, PTHREAD_STACK_MIN);
}

std::size_t CScriptThread::stackSize() const
{
    return state->stackSize;
}

void CScriptThread::start()
{
    if (state->started)
        return;
    state->runRequested = true;
    auto* handedOver = new std::shared_ptr<State>(state);
    auto entry = [](void* argument) -> void* {
        std::shared_ptr<State> shared = std::move(*static_cast<std::shared_ptr<State>*>(argument));
        delete static_cast<std::shared_ptr<State>*>(argument);
        while (!shared->stored)
            std::this_thread::yield();
        // Named so that the engine's threads can be told apart in procfs and debuggers.
        pthread_setname_np(pthread_self(), kThreadName);
        shared->id = std::this_thread::get_id();
        shared->active = true;
        shared->started = true;
        CScriptThread* owner = shared->owner;
        const int code = owner ? owner->threadBody() : -1;
        shared->exitCode = code;
        shared->active = false;
        if (CScriptThread* still = shared->owner)
            still->threadExited(code);
        else if (shared->exitSignal)
            shared->exitSignal->post();
        return nullptr;
    };
    pthread_attr_t attributes;
    int failed = pthread_attr_init(&attributes);
    if (!failed) {
        // The thread's own record and a page of slack come on top of its TLS.
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = state->stackSize + staticTlsSize() + 16 * page;
        failed = pthread_attr_setstacksize(&attributes, (bytes + page - 1) / page * page);
        if (!failed)
            failed = pthread_create(&state->thread, &attributes, entry, handedOver);
        pthread_attr_destroy(&attributes);
    }
    if (failed) {
        delete handedOver;
        state->runRequested = false;
        throw std::system_error(failed, std::generic_category(), "starting a script thread");
    }
    state->joinable = true;
    state->stored = true;
    while (!state->started)
        std::this_thread::yield();
}

int CScriptThread::stop(bool join)
{
    if (!state->active)
        return state->started ? state->exitCode.load() : -1;
    state->runRequested = false;
    if (join && state->joinable) {
        state->joinable = false;
        joinThread(state->thread);
    }
    return state->exitCode;
}

bool CScriptThread::runRequested() const
{
    return state->runRequested;
}

bool CScriptThread::isActive() const
{
    return state->active;
}

bool CScriptThread::hasStarted() const
{
    return state->started;
}

bool CScriptThread::holdsThread() const
{
    return state->joinable;
}

int CScriptThread::exitCode() const
{
    return state->exitCode;
}

bool CScriptThread::onOwnThread() const
{
    return state->started && state->id == std::this_thread::get_id();
}

void CScriptThread::detach()
{
    state->owner = nullptr;
    if (state->joinable) {
        state->joinable = false;
        pthread_detach(state->thread);
    }
}

CScriptCoroutine::CScriptCoroutine()
    : wake_thread(std::make_shared<CoroutineSemaphore>()),
      wake_main(std::make_shared<CoroutineSemaphore>())
{
    state->exitSignal = wake_main;
}

CScriptCoroutine::~CScriptCoroutine()
{
    shutdown();
}

int CScriptCoroutine::threadBody()
{
    try {
        return body();
    } catch (const StopIteration_t&) {
        return 0;
    } catch (const std::exception& e) {
        std::printf("CScriptCoroutine has received an uncaught exception: %s\n", e.what());
    } catch (...) {
        std::printf("CScriptCoroutine has received an uncaught and unknown exception\n");
    }
    return -1;
}

void CScriptCoroutine::threadExited(int)
{
    wake_main->post();
}

bool CScriptCoroutine::resume()
{
    // The body may take this object down while it runs: wait on shared parts only.
    const std::shared_ptr<State> shared = state;
    const std::shared_ptr<CoroutineSemaphore> handBack = wake_main;
    // The body may also delete the semaphore it is woken with while the post still returns.
    const std::shared_ptr<CoroutineSemaphore> wake = wake_thread;
    if (!hasStarted())
        start();
    else if (isActive())
        wake->post();
    else
        return false;
    handBack->wait();
    return shared->active && shared->owner;
}

void CScriptCoroutine::suspend()
{
    const std::shared_ptr<CoroutineSemaphore> handBack = wake_main;
    const std::shared_ptr<CoroutineSemaphore> wake = wake_thread;
    handBack->post();
    wake->wait();
    if (!runRequested())
        throw StopIteration_t{};
}

void CScriptCoroutine::shutdown()
{
    if (!hasStarted())
        return;
    if (onOwnThread()) {
        // Taken down by its own body: joining would wait for itself.
        detach();
        return;
    }
    if (isActive()) {
        stop(false);
        wake_thread->post();
        wake_main->wait();
    }
    if (state->joinable) {
        state->joinable = false;
        joinThread(state->thread);
    }
}
