#include "Platform/crash_report_writer.h"

#include "logging/HLogger.h"
#include "logging/LoggerCore.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the filter's own frames, the stack walker and the symboliser start, after an overflow.
constexpr std::size_t AlternateStackBytes = 256 * 1024;
constexpr const char* SymbolizerName = "malvent-crash-symbolizer";

std::atomic<TopLevelExceptionFilter> installedFilter{nullptr};
// The thread whose crash is being reported; others that crash meanwhile wait for the end.
std::atomic<pid_t> reportingThread{0};
std::atomic<long> utcOffsetSeconds{0};

CrashReportSettings& StoredSettings()
{
    static CrashReportSettings settings;
    return settings;
}

pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void OnFaultSignal(int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const pid_t self = CurrentThreadId();
    pid_t expected = 0;
    if (!reportingThread.compare_exchange_strong(expected, self) && expected != self) {
        // One report per process: the reporting thread ends the process when it is done.
        for (;;)
            ::pause();
    }

    ExceptionRecord record;
    record.signalNumber = signalNumber;
    record.code = info ? info->si_code : 0;
    record.address = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    record.thread = self;
    ContextRecord contextRecord;
    contextRecord.machine = static_cast<const ucontext_t*>(context);
    contextRecord.time = CrashReportWriter::LocalTimeNow();
    ExceptionPointers pointers{&record, &contextRecord};
    if (const TopLevelExceptionFilter filter = installedFilter.load())
        filter(&pointers);

    // End as the process would have without the filter: the default action, by the same signal.
    // The signal stays blocked until this handler returns, then it is delivered.
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    ::sigaction(signalNumber, &restore, nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}

// An alternate signal stack for one thread, with a guard page below it.
class AlternateStack {
public:
    AlternateStack()
    {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return; // the thread has one already
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* memory = ::mmap(nullptr, AlternateStackBytes + page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = AlternateStackBytes;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, AlternateStackBytes + page);
            return;
        }
        base = memory;
        length = AlternateStackBytes + page;
    }
    ~AlternateStack()
    {
        if (!base)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(base, length);
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    void* base = nullptr;
    std::size_t length = 0;
};

std::string FindSymbolizer()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / SymbolizerName;
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
#ifdef MALVENT_CRASH_SYMBOLIZER
    // The build tree's copy, for test executables that live elsewhere in the tree.
    if (::access(MALVENT_CRASH_SYMBOLIZER, X_OK) == 0)
        return MALVENT_CRASH_SYMBOLIZER;
#endif
    return {};
}

// The base name of the logger's files, from "<base>_YYYY-MM-DD_N.log".
std::string LogBaseName(const std::string& currentFile)
{
    std::string name = std::filesystem::path(currentFile).filename().string();
    for (int field = 0; field < 2; ++field) {
        const auto underscore = name.rfind('_');
        if (underscore == std::string::npos)
            return {};
        name.erase(underscore);
    }
    return name;
}

CrashReportSettings SettingsFromProcess()
{
    CrashReportSettings settings;
    std::error_code error;
    settings.workingFolder = std::filesystem::current_path(error).string();
    settings.symbolizer = FindSymbolizer();
    TavrinShared::LoggerCore& logger = TavrinShared::HLogger::Core();
    settings.logFolder = logger.LogDirectory();
    const QString application = QCoreApplication::applicationName();
    settings.processName = application.isEmpty() ? std::string("Malvent") : application.toStdString();
    settings.logBaseName = LogBaseName(logger.CurrentFilePath());
    if (settings.logBaseName.empty())
        settings.logBaseName = settings.processName;
    return settings;
}

void CaptureUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        utcOffsetSeconds = local.tm_gmtoff;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long days, int& year, int& month, int& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter)
{
    if (CrashReportWriter::SanitizerOwnsFaultSignals()) {
        TAVRIN_LOG(Debug, "SetUnhandledExceptionFilter",
                   "Crash reports are off in this build: the sanitizer owns the fault signals");
        return nullptr;
    }
    CaptureUtcOffset();
    StoredSettings() = SettingsFromProcess();
    CrashReportWriter::PrepareCurrentThread();

    const TopLevelExceptionFilter previous = installedFilter.exchange(filter);
    struct sigaction action {};
    action.sa_sigaction = OnFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A fault inside the filter, of any kind, ends the process at once.
    for (const int signalNumber : FaultSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : FaultSignals)
        ::sigaction(signalNumber, &action, nullptr);
    return previous;
}

namespace CrashReportWriter {

bool SanitizerOwnsFaultSignals()
{
#ifdef MALVENT_SANITIZER_BUILD
    return true;
#else
    return false;
#endif
}

void PrepareCurrentThread()
{
    thread_local std::unique_ptr<AlternateStack> stack;
    if (!stack)
        stack = std::make_unique<AlternateStack>();
}

const CrashReportSettings& Settings()
{
    return StoredSettings();
}

void Configure(const CrashReportSettings& settings)
{
    StoredSettings() = settings;
}

CrashLocalTime LocalTimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffsetSeconds.load();
    long long days = local / 86400;
    long long secondOfDay = local % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    CrashLocalTime time;
    CivilFromDays(days, time.year, time.month, time.day);
    time.hour = static_cast<int>(secondOfDay / 3600);
    time.minute = static_cast<int>(secondOfDay / 60 % 60);
    time.second = static_cast<int>(secondOfDay % 60);
    return time;
}

} // namespace CrashReportWriter
