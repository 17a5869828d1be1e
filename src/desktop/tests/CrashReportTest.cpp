// Crash reports, as death tests: a child of this executable installs the filter, dies of a fault
// and the parent reads what it left in "DumpFiles" and on its standard output, and checks that it
// ended by the original signal. The sanitizer builds own the fault signals: there these skip.

#include "apptest.h"

#include "app/Platform/crash_report_writer.h"
#include "app/Platform/debugger_presence.h"
#include "app/coredumpgeneration.h"
#include "windowsapplication.h"

#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <thread>

using namespace AppTest;

namespace CrashTest {

// The faults. Out of reach of the optimiser, so that each happens where its line says.
volatile int* volatile nullTarget = nullptr;
volatile int zero = 0;
// Depth counts up from 0, so it does not meet -1 before the stack is used up. The volatile read
// keeps the compiler from working out that the recursion has no end.
volatile int recursionEnd = -1;

// The store is three lines below this one: constant, signature, brace, store. A line put in
// between, even a comment, breaks the line check of the null-write and second-thread cases. The
// same holds for the two constants further down.
constexpr int NullWriteLine = __LINE__ + 3;
[[gnu::noipa]] void WriteThroughNull(volatile int* target)
{
    *target = 7;
}

constexpr int AbortLine = __LINE__ + 3;
[[gnu::noipa]] void AbortNow()
{
    std::abort();
}

constexpr int DivideLine = __LINE__ + 3;
[[gnu::noipa]] int DivideByZero(int numerator, int denominator)
{
    return numerator / denominator;
}

// Called with 0, this uses up the stack of the calling thread. Its case has no line to compare,
// since the overflow can strike in the function's prologue before a statement runs.
[[gnu::noipa]] int Recurse(int depth)
{
    // Makes each frame at least 256 bytes, so the stack is gone after fewer calls. Being volatile,
    // the array cannot be dropped.
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (depth == recursionEnd)
        return 0;
    // The addition reads pad after the call returns, so this is no tail call. Turned into a loop,
    // it would use one frame and never overflow.
    return Recurse(depth + 1) + pad[0];
}

// In CrashFramesWithoutLines.cpp, built without debug information.
void CallWithoutLineInformation(void (*function)());

} // namespace CrashTest

namespace {

// Set only in a crash child: what to do and where.
constexpr const char* KindVariable = "MALVENT_CRASH_KIND";
constexpr const char* WorkFolderVariable = "MALVENT_CRASH_FOLDER";
// Path of a program to run in place of the usual symboliser. Unset, the child keeps its settings
// untouched.
constexpr const char* SymbolizerVariable = "MALVENT_CRASH_SYMBOLIZER";
// Only the presence of this one and the next is tested, not the value: setting either to 0 turns
// it on as well.
constexpr const char* WaitForTracerVariable = "MALVENT_CRASH_WAIT_FOR_TRACER";
constexpr const char* RemoveWorkFolderVariable = "MALVENT_CRASH_REMOVE_FOLDER";

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before the first child is started. It expands to an if without else, closed by the caller's
// semicolon.
#define SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS()                                                                    \
    if (CrashReportWriter::SanitizerOwnsFaultSignals())                                                                \
    GTEST_SKIP() << "the sanitizer owns the fault signals in this build: no crash reports to test"

// Every fault but the overflow happens below a frame without line information.
void Crash(const std::string& kind)
{
    using CrashTest::CallWithoutLineInformation;
    // An unknown kind matches no branch and returns. The child then reports that it is still
    // alive, and the parent sees an ended.signal of 0.
    if (kind == "null-write") {
        // The lambda captures nothing, so it converts to the plain function pointer the helper
        // takes.
        CallWithoutLineInformation([] { CrashTest::WriteThroughNull(CrashTest::nullTarget); });
    } else if (kind == "abort") {
        CallWithoutLineInformation([] { CrashTest::AbortNow(); });
    } else if (kind == "divide") {
        // Printing the quotient gives it a use, so the division cannot be left out as dead code.
        CallWithoutLineInformation([] { std::printf("%d\n", CrashTest::DivideByZero(1, CrashTest::zero)); });
    } else if (kind == "second-thread") {
        // The fault strikes while the main thread waits in join, so the crashing thread's id
        // differs from the process id. Without the join, destroying the thread object would call
        // std::terminate and end the child by SIGABRT instead.
        std::thread([] {
            CallWithoutLineInformation([] { CrashTest::WriteThroughNull(CrashTest::nullTarget); });
        }).join();
    } else if (kind == "overflow") {
        std::printf("%d\n", CrashTest::Recurse(0));
    }
}

// ---- the child ----

TEST(CrashChild, DISABLED_Crashes)
{
    // Absent when someone runs the disabled tests by hand. Skipping here keeps that run from
    // crashing.
    const char* kind = std::getenv(KindVariable);
    if (!kind)
        GTEST_SKIP() << "run by its parent test in a process of its own";
    // Comes before the filter is installed: the parents look for the report below this folder, so
    // it has to be the working folder by then.
    ASSERT_EQ(::chdir(std::getenv(WorkFolderVariable)), 0);
    SetUnhandledExceptionFilter(ExceptionFilter);
    if (const char* symbolizer = std::getenv(SymbolizerVariable)) {
        // Starts from the settings in force and changes two of them, as Configure is given a whole
        // set.
        CrashReportSettings settings = CrashReportWriter::Settings();
        settings.symbolizer = symbolizer;
        // Short, so that a symboliser that sleeps for 60 seconds is given up long before the
        // parent's own limit of 60 seconds.
        settings.symbolizerTimeLimitMs = 500;
        CrashReportWriter::Configure(settings);
    }
    if (std::getenv(RemoveWorkFolderVariable)) {
        // Nothing can be written where the filter was installed (a folder that is gone is
        // unwritable for root too).
        ASSERT_TRUE(fs::remove_all(std::getenv(WorkFolderVariable)) > 0);
    }
    if (std::getenv(WaitForTracerVariable)) {
        // Holds the fault back until the parent has attached; otherwise the crash could be over
        // before the tracer is there. After 30 seconds the assertion returns from the test, and
        // the child exits with a failure instead of crashing.
        ASSERT_TRUE(TestSupport::WaitFor([] { return IsDebuggerPresent(); }, std::chrono::seconds(30)));
    }
    Crash(kind);
    // Reached only if the fault did not end the process. The message lands in the output file,
    // which the parent prints with its own failure.
    ADD_FAILURE() << "still alive after " << kind;
}

// The program's own application, with the stand-in shell, crashing once it runs.
class ShellOnlyApplication : public WindowsApplication {
public:
    using WindowsApplication::WindowsApplication;

protected:
    void initializeQmlApplicationEngine() override
    {
        // The base runs first, so that the address set afterwards is the one that stands.
        WindowsApplication::initializeQmlApplicationEngine();
        rootUrl = QUrl("qrc:/qml/shell.qml");
    }
};

TEST(AppChild, DISABLED_CrashAfterStartUp)
{
    APP_CHILD_ONLY();
    // Has to be the same folder as the fixture's work: the parent hands over its folder, adds
    // "work" itself and reads the report from there.
    const fs::path work = ChildFolder() / "work";
    fs::create_directories(work);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    // Declared before the application so that it outlives it; Qt's application classes go on using
    // argc and argv after construction.
    CommandLine line;
    ShellOnlyApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    // The test's fault hook: the first turn of the event loop.
    QTimer::singleShot(0, [] { CrashTest::WriteThroughNull(CrashTest::nullTarget); });
    // The zero timer can fire only once this runs the event loop, so the fault happens inside exec
    // with start-up complete.
    app.exec();
    ADD_FAILURE() << "still alive after the fault";
}

// ---- the parents ----

struct Ended {
    int signal = 0; // the signal that ended the child, 0 when it exited
    // Stays -1 when a signal ended the child, so a crash cannot pass for an exit with 0.
    int exitCode = -1;
    std::string output; // its standard output and error
};

// Polls with WNOHANG, so a hanging child cannot block the whole run. Past 60 seconds the child is
// killed and reaped here, and the result then carries SIGKILL, which none of the callers expects.
Ended WaitForEnd(pid_t pid, const fs::path& outputFile)
{
    Ended ended;
    int status = 0;
    if (!TestSupport::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ended.output = "(did not end in time)\n";
    }
    if (WIFSIGNALED(status))
        ended.signal = WTERMSIG(status);
    if (WIFEXITED(status))
        ended.exitCode = WEXITSTATUS(status);
    // Read after the child has been reaped, so the text is complete. Appending keeps the note
    // about the time limit in front of it.
    ended.output += TestSupport::ReadFile(outputFile);
    return ended;
}

// Takes extra by value and adds the two variables a crash child cannot do without: kind, which it
// tests first, and the folder it changes to.
std::vector<std::string> ChildEnvironment(const std::string& kind, const fs::path& work,
                                          std::vector<std::string> extra = {})
{
    extra.push_back(std::string(KindVariable) + "=" + kind);
    extra.push_back(std::string(WorkFolderVariable) + "=" + work.string());
    return extra;
}

// Only text ended by a newline counts as a line: "a\nb\nc" gives "a" and "b", and the unfinished
// "c" is dropped. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Groups: function, source file, line, address. The address is lower-case hex without 0x, as in
// the stack text; standard output writes 0x and upper-case digits, so its lines need patterns of
// their own.
const std::regex LongForm(R"(\tat (.+) in (.+): line: (\d+): address: +([0-9a-f]+))");
// The closing full stop is part of the form and tells it from the one on standard output, where 0x
// follows the word address.
const std::regex ShortForm(R"(\tat (.+), address +([0-9a-f]+)\.)");
// Both name patterns capture year, month, day, hour, minute and second in this order, so that
// TimeFields can compare a dump with its stack text.
const std::regex DumpName(R"((\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})\.dmp)");
// Plain numbers: no leading zeros.
const std::regex
    StackTextName(R"((0|[1-9]\d*)-(0|[1-9]\d*)-(0|[1-9]\d*)_(0|[1-9]\d*)_(0|[1-9]\d*)_(0|[1-9]\d*)_stacktrace\.txt)");

// The regular files of folder whose names match pattern.
std::vector<fs::path> FilesMatching(const fs::path& folder, const std::regex& pattern)
{
    std::vector<fs::path> files;
    // With an error code, a folder that is missing or is no folder gives an empty list instead of
    // an exception, so callers can ask about places where nothing was written.
    std::error_code error;
    // is_regular_file follows links, hence the separate test for them: a link to a regular file
    // must not count as a report.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && !entry.is_symlink() &&
            std::regex_match(entry.path().filename().string(), pattern))
            files.push_back(entry.path());
    return files;
}

// Turns the captured digits into numbers, so padding does not matter: month "03" of a dump and "3"
// of a stack text both give 3. A name that does not match gives an empty list.
std::vector<int> TimeFields(const fs::path& file, const std::regex& pattern)
{
    std::smatch match;
    // A named string, because the match keeps iterators into the text it was made from.
    const std::string name = file.filename().string();
    std::vector<int> fields;
    if (std::regex_match(name, match, pattern))
        for (std::size_t i = 1; i < match.size(); ++i)
            fields.push_back(std::stoi(match[i]));
    return fields;
}

// Uses lstat, so a link would show its own mode and not its target's. A file that cannot be read
// gives 0, which fails the comparison with 0600.
unsigned Mode(const fs::path& file)
{
    struct stat state {};
    return ::lstat(file.c_str(), &state) == 0 ? state.st_mode & 07777 : 0u;
}

// The value of a "name: value" line of the dump's head.
std::string HeaderValue(const std::string& dump, const std::string& name)
{
    // The newline in front ties the name to the start of a line. A hit beyond the first 512 bytes
    // is taken to lie outside the head and gives an empty string.
    const auto at = dump.find("\n" + name + ": ");
    if (at == std::string::npos || at > 512)
        return {};
    // Skips the newline, the name, the colon and the space: for "process" that is 7 + 3 = 10
    // characters.
    const auto start = at + name.size() + 3;
    return dump.substr(start, dump.find('\n', start) - start);
}

struct Report {
    fs::path dump;
    fs::path stackText;
    std::string dumpText;
    std::vector<std::string> frames; // the stack text's lines
};

// The one dump and the one stack text in DumpFiles, with matching times, both 0600.
Report ReadReport(const fs::path& work)
{
    Report report;
    const std::vector<fs::path> dumps = FilesMatching(work / "DumpFiles", DumpName);
    const std::vector<fs::path> texts = FilesMatching(work / "DumpFiles", StackTextName);
    // Non-fatal checks, because gtest's fatal ones cannot be used in a function that returns a
    // value.
    EXPECT_EQ(dumps.size(), 1u);
    EXPECT_EQ(texts.size(), 1u);
    // Hands back an empty report, so the elements below are not read from an empty list. Callers
    // notice by the missing frames.
    if (dumps.size() != 1 || texts.size() != 1)
        return report;
    report.dump = dumps[0];
    report.stackText = texts[0];
    EXPECT_EQ(TimeFields(report.dump, DumpName), TimeFields(report.stackText, StackTextName))
        << report.dump << " " << report.stackText;
    EXPECT_EQ(Mode(report.dump), 0600u);
    EXPECT_EQ(Mode(report.stackText), 0600u);
    report.dumpText = TestSupport::ReadFile(report.dump);
    report.frames = Lines(TestSupport::ReadFile(report.stackText));
    return report;
}

// The first long-form frame of function (a demangled name's start), with its source file and line.
struct NamedFrame {
    // False also when the function appears only in the short form, which has no file or line to
    // give.
    bool found = false;
    std::string file;
    int line = 0;
};
NamedFrame FindFrame(const std::vector<std::string>& frames, const std::string& function)
{
    // Compares the start of the name only. Callers end theirs with an opening bracket, so that
    // "CrashTest::Recurse(" does not match a longer name beginning the same way.
    for (const std::string& frame : frames) {
        std::smatch match;
        if (std::regex_match(frame, match, LongForm) && match[1].str().rfind(function, 0) == 0)
            return {true, match[2].str(), std::stoi(match[3])};
    }
    return {};
}

// Each line has to match one of the two forms in full, so a stray or cut-off line fails and is
// printed.
void ExpectOnlyLineForms(const std::vector<std::string>& frames)
{
    for (const std::string& frame : frames)
        EXPECT_TRUE(std::regex_match(frame, LongForm) || std::regex_match(frame, ShortForm)) << frame;
}

struct CrashCase {
    const char* kind;
    int signal;
    const char* function; // the faulting function, as the stack text names it
    int line;             // the line of its fault; 0 where the compiler decides (a prologue)
};

// gtest finds this overload by its name and uses it to print the parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const CrashCase& crash, std::ostream* out)
{
    *out << crash.kind;
}

class CrashReportTest : public TestSupport::TempFolderTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    void SetUp() override
    {
        // The base goes first: it provides the temporary folder that work is made in.
        TestSupport::TempFolderTest::SetUp();
        work = folder / "work";
        fs::create_directories(work);
    }
    Ended RunCrash(const std::string& kind, std::vector<std::string> extra = {})
    {
        // Numbered, so that a test starting several children keeps the output of each in a file of
        // its own.
        const fs::path output = folder / ("child-" + std::to_string(++runs) + ".txt");
        const pid_t pid =
            CoreTest::SpawnSelf("CrashChild.DISABLED_Crashes", ChildEnvironment(kind, work, extra), output.string());
        EXPECT_GT(pid, 0);
        return WaitForEnd(pid, output);
    }

    fs::path work;
    int runs = 0;
};

TEST_P(CrashReportTest, TheReportNamesTheFaultAndTheProcessEndsByItsSignal)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    const CrashCase& crash = GetParam();
    const Ended ended = RunCrash(crash.kind);
    // Dying by the original signal shows that the filter let the fault take its course after
    // reporting, instead of exiting.
    EXPECT_EQ(ended.signal, crash.signal) << ended.output;

    const Report report = ReadReport(work);
    // Fatal, because the checks below have nothing to look at without frames.
    ASSERT_FALSE(report.frames.empty()) << ended.output;
    ExpectOnlyLineForms(report.frames);
    const NamedFrame fault = FindFrame(report.frames, crash.function);
    ASSERT_TRUE(fault.found) << TestSupport::ReadFile(report.stackText);
    EXPECT_EQ(fs::path(fault.file).filename(), "CrashReportTest.cpp");
    if (crash.line != 0) {
        EXPECT_EQ(fault.line, crash.line) << TestSupport::ReadFile(report.stackText);
    }
    // The recursion goes far deeper than the walk, so the count has to be exactly the bound. The
    // outer frames are cut off, which is why CallWithoutLineInformation is not looked for in this
    // case.
    if (std::string(crash.kind) == "overflow") {
        // The walk stops at its bound, deep in the recursion.
        EXPECT_EQ(report.frames.size(), 512u);
    } else {
        // The frame the symboliser can name but not place keeps the short form.
        EXPECT_TRUE(std::any_of(report.frames.begin(), report.frames.end(), [](const std::string& frame) {
            return std::regex_match(
                frame,
                std::regex(R"(\tat CrashTest::CallWithoutLineInformation\(void \(\*\)\(\)\), address +[0-9a-f]+\.)"));
        })) << TestSupport::ReadFile(report.stackText);
    }

    // The dump: this signal on the crashing thread, its registers, the map and the top of its stack.
    const std::string& dump = report.dumpText;
    EXPECT_EQ(dump.rfind("MALVENT CRASH DUMP 1\ntype: 1\nprocess: ", 0), 0u) << dump.substr(0, 200);
    EXPECT_NE(dump.find("\nsignal: " + std::to_string(crash.signal) + " "), std::string::npos);
    const std::string process = HeaderValue(dump, "process");
    const std::string thread = HeaderValue(dump, "thread");
    ASSERT_FALSE(process.empty());
    // On Linux the main thread's id equals the process id, so the two differ only when the fault
    // struck in the second thread.
    EXPECT_EQ(process == thread, std::string(crash.kind) != "second-thread") << process << " " << thread;
    if (std::string(crash.kind) == "null-write") {
        // The address is the faulting one, which is null for this case alone by construction.
        EXPECT_EQ(HeaderValue(dump, "address"), "0x0000000000000000");
    }
    const auto registers = dump.find("\nregisters:\n");
    const auto map = dump.find("\nmemory map:\n");
    ASSERT_NE(registers, std::string::npos);
    ASSERT_NE(map, std::string::npos);
    // Searched from the registers heading. A missing rip gives npos, which is not below the map's
    // position, so the next check also fails when the register is absent.
    const auto programCounter = dump.find("\nrip 0x", registers);
    EXPECT_LT(programCounter, map);
    EXPECT_NE(dump.find(CoreTest::SelfPath(), map), std::string::npos);
    const auto stack = dump.find("\nstack: 0x", map);
    ASSERT_NE(stack, std::string::npos);
    // "stack: 0x<16 digits> <bytes>"; after an overflow the stack pointer may lie past the stack.
    if (std::string(crash.kind) != "overflow") {
        // The count starts 27 characters in: 10 for the newline and "stack: 0x", 16 digits, one
        // space. Conversion stops at the first character that is no digit, so the 12 characters
        // taken may run past the number.
        EXPECT_GT(std::stoul(dump.substr(stack + 27, 12)), 0u) << dump.substr(stack, 40);
    }
    // The closing line shows that the dump was written to its end and not cut short.
    EXPECT_EQ(dump.substr(dump.size() - 5), "\nend\n");

    // Standard output: the same frames in its own forms; a short one names its module.
    const std::vector<std::string> printed = Lines(ended.output);
    // Matches on the start of the line, because the rest (path, line and address) differs between
    // builds and runs.
    const auto faultLine = std::find_if(printed.begin(), printed.end(), [&](const std::string& line) {
        return line.rfind(std::string("\tat ") + crash.function, 0) == 0;
    });
    ASSERT_NE(faultLine, printed.end()) << ended.output;
    EXPECT_TRUE(std::regex_match(*faultLine,
                                 std::regex(R"(\tat .+ in .*CrashReportTest\.cpp: line: \d+: address: 0x[0-9A-F]+)")))
        << *faultLine;
    if (std::string(crash.kind) != "overflow") {
        // The frame without a line, then the module it lies in.
        const auto shortLine = std::find_if(printed.begin(), printed.end(), [](const std::string& line) {
            return line.rfind("\tat CrashTest::CallWithoutLineInformation(void (*)()), address 0x", 0) == 0;
        });
        ASSERT_NE(shortLine, printed.end()) << ended.output;
        ASSERT_NE(shortLine + 1, printed.end());
        // The module is printed on the line directly after the short frame, so the order of the
        // lines matters here.
        EXPECT_EQ(*(shortLine + 1), "in " + CoreTest::SelfPath());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashReportTest,
    ::testing::Values(CrashCase{"null-write", SIGSEGV, "CrashTest::WriteThroughNull(", CrashTest::NullWriteLine},
                      CrashCase{"abort", SIGABRT, "CrashTest::AbortNow(", CrashTest::AbortLine},
                      CrashCase{"divide", SIGFPE, "CrashTest::DivideByZero(", CrashTest::DivideLine},
                      CrashCase{"second-thread", SIGSEGV, "CrashTest::WriteThroughNull(", CrashTest::NullWriteLine},
                      // On the alternate stack: the thread's own is used up.
                      CrashCase{"overflow", SIGSEGV, "CrashTest::Recurse(", 0}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        // Parameter names may hold only letters, digits and underscores, so the hyphens go:
        // "null-write" becomes "nullwrite".
        std::string name = info.param.kind;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

using CrashReportPlacesTest = CrashReportTest;

// The tests from here on use the fixture without a parameter, so they must not call GetParam.
TEST_F(CrashReportPlacesTest, AnExistingDumpFilesFolderIsReused)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    fs::create_directories(work / "DumpFiles");
    ASSERT_TRUE(TestSupport::WriteFile(work / "DumpFiles" / "earlier.txt", "kept"));
    const Ended ended = RunCrash("null-write");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    const Report report = ReadReport(work);
    EXPECT_TRUE(FindFrame(report.frames, "CrashTest::WriteThroughNull(").found);
    EXPECT_EQ(TestSupport::ReadFile(work / "DumpFiles" / "earlier.txt"), "kept");
}

TEST_F(CrashReportPlacesTest, WithoutDumpFilesTheDumpGoesToTheWorkingFolderAndThereIsNoStackText)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE(TestSupport::WriteFile(work / "DumpFiles", "not a folder"));
    const Ended ended = RunCrash("null-write");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    // Looks in the working folder itself this time, where the dump falls back to.
    const std::vector<fs::path> dumps = FilesMatching(work, DumpName);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(Mode(dumps[0]), 0600u);
    EXPECT_EQ(TestSupport::ReadFile(dumps[0]).rfind("MALVENT CRASH DUMP 1\n", 0), 0u);
    EXPECT_TRUE(FilesMatching(work, StackTextName).empty());
    EXPECT_EQ(TestSupport::ReadFile(work / "DumpFiles"), "not a folder");
    // The frames still reach standard output.
    EXPECT_NE(ended.output.find("\tat CrashTest::WriteThroughNull("), std::string::npos) << ended.output;
}

TEST_F(CrashReportPlacesTest, WhereNothingCanBeWrittenTheProcessStillEndsByItsSignal)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    const Ended ended = RunCrash("null-write", {std::string(RemoveWorkFolderVariable) + "=1"});
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    // The child removed the folder, and reporting must not have made it again.
    EXPECT_FALSE(fs::exists(work));
    // Nor may the report turn up one level higher, beside the removed folder.
    EXPECT_TRUE(FilesMatching(folder, DumpName).empty());
    EXPECT_TRUE(FilesMatching(folder, StackTextName).empty());
    EXPECT_NE(ended.output.find("\tat CrashTest::WriteThroughNull("), std::string::npos) << ended.output;
}

TEST_F(CrashReportPlacesTest, ACrashReplacesFilesOfTheSameSecondWithoutFollowingLinks)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    // Both names of every second of the next two minutes are taken by links to a file outside.
    fs::create_directories(work / "DumpFiles");
    const fs::path outside = folder / "outside.txt";
    ASSERT_TRUE(TestSupport::WriteFile(outside, "outside"));
    const std::time_t start = std::time(nullptr);
    // The span covers two minutes and a child gets at most 60 seconds, so its crash falls on a
    // second whose names are taken.
    for (std::time_t second = start; second < start + 120; ++second) {
        std::tm local{};
        ::localtime_r(&second, &local);
        char dump[64], text[96];
        // The names have to match those of the report to the character: local time, zero-padded
        // here and plain below. tm counts years from 1900 and months from 0, hence the additions.
        std::snprintf(dump, sizeof dump, "%04d%02d%02d-%02d%02d%02d.dmp", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        std::snprintf(text, sizeof text, "%d-%d-%d_%d_%d_%d_stacktrace.txt", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        fs::create_symlink(outside, work / "DumpFiles" / dump);
        fs::create_symlink(outside, work / "DumpFiles" / text);
    }
    const Ended ended = RunCrash("null-write");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    // Passes over the links that are left, so it finds one regular file of each kind, made in
    // place of a link.
    const Report report = ReadReport(work);
    EXPECT_TRUE(FindFrame(report.frames, "CrashTest::WriteThroughNull(").found);
    EXPECT_EQ(report.dumpText.rfind("MALVENT CRASH DUMP 1\n", 0), 0u);
    // Had the report been written through a link, this file would now hold it.
    EXPECT_EQ(TestSupport::ReadFile(outside), "outside");
    // One link fewer of each kind: the crash's own second was replaced.
    std::size_t links = 0;
    for (const auto& entry : fs::directory_iterator(work / "DumpFiles"))
        links += entry.is_symlink();
    // 120 seconds with two links each make 240, less the two that were replaced.
    EXPECT_EQ(links, 238u);
}

TEST_F(CrashReportPlacesTest, ATracedChildWritesNothingAndStillEndsByItsSignal)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    const fs::path output = folder / "traced.txt";
    // Started directly and not through RunCrash, which would wait for the end before a tracer
    // could attach.
    const pid_t pid = CoreTest::SpawnSelf(
        "CrashChild.DISABLED_Crashes",
        ChildEnvironment("null-write", work, {std::string(WaitForTracerVariable) + "=1"}), output.string());
    ASSERT_GT(pid, 0);
    // Seizing attaches without stopping the child, which goes on polling for its tracer.
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
        // Saved first, since kill and waitpid may overwrite errno.
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "this machine does not let a process trace its child: " << std::strerror(error);
    }
    // The tracer hands every signal on, as a debugger told to continue does.
    int status = 0;
    const bool ended = TestSupport::WaitFor(
        [&] {
            const pid_t changed = ::waitpid(pid, &status, WNOHANG);
            if (changed != pid)
                return false;
            // A traced child stops at each signal before receiving it and stays stopped until
            // continued. Its SIGSEGV is passed on so that it takes effect; a SIGTRAP is swallowed
            // by passing 0. Either way the wait goes on, as a stop is not the end.
            if (WIFSTOPPED(status)) {
                const int signal = WSTOPSIG(status);
                ::ptrace(PTRACE_CONT, pid, nullptr,
                         reinterpret_cast<void*>(static_cast<long>(signal == SIGTRAP ? 0 : signal)));
                return false;
            }
            return true;
        },
        std::chrono::seconds(60));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << TestSupport::ReadFile(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << TestSupport::ReadFile(output);
    EXPECT_FALSE(fs::exists(work / "DumpFiles"));
    EXPECT_TRUE(FilesMatching(work, DumpName).empty());
}

TEST_F(CrashReportPlacesTest, WithoutTheSymbolizerTheShortFormsAreKept)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    // One that never ends (it is killed past the time limit) and one that cannot start.
    const fs::path hanging = folder / "hanging-symbolizer.sh";
    const fs::path pidFile = folder / "symbolizer.pid";
    // The script writes its own process id and then becomes sleep through exec, which keeps that
    // id. The file therefore names the very process that has to be gone at the end.
    ASSERT_TRUE(TestSupport::WriteFile(hanging, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 60\n"));
    // Without the execute permission the script could not start, and the first round would test
    // the same thing as the second.
    fs::permissions(hanging, fs::perms::owner_all);
    for (const fs::path& symbolizer : {hanging, folder / "missing-symbolizer"}) {
        SCOPED_TRACE(symbolizer.string());
        // ReadReport wants exactly one report, so the one from the round before has to go.
        fs::remove_all(work / "DumpFiles");
        const Ended ended = RunCrash("null-write", {std::string(SymbolizerVariable) + "=" + symbolizer.string()});
        EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
        const Report report = ReadReport(work);
        ASSERT_FALSE(report.frames.empty()) << ended.output;
        for (const std::string& frame : report.frames)
            EXPECT_TRUE(std::regex_match(frame, ShortForm)) << frame;
        // The walk's own names: as the symbol tables have them.
        EXPECT_TRUE(std::any_of(report.frames.begin(), report.frames.end(), [](const std::string& frame) {
            // The mangled name shows that no symboliser took part: 9 and 16 are the lengths of
            // CrashTest and WriteThroughNull, and PVi is a pointer to volatile int.
            return frame.rfind("\tat _ZN9CrashTest16WriteThroughNullEPVi, address ", 0) == 0;
        })) << TestSupport::ReadFile(report.stackText);
        EXPECT_NE(ended.output.find("\tat _ZN9CrashTest16WriteThroughNullEPVi, address 0x"), std::string::npos)
            << ended.output;
        EXPECT_NE(ended.output.find("\nin " + CoreTest::SelfPath() + "\n"), std::string::npos) << ended.output;
    }
    // The hanging one was ended, not left behind.
    const std::string symbolizerPid = TestSupport::ReadFile(pidFile);
    ASSERT_FALSE(symbolizerPid.empty());
    // Signal 0 sends nothing and only asks whether the process exists. An ended process that has
    // not been reaped still counts, so the check waits instead of asking once.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return ::kill(std::stoi(symbolizerPid), 0) != 0; }));
}

TEST_F(CrashReportPlacesTest, TheProgramInstallsTheFilterAtStartAndACrashAfterwardsIsReported)
{
    SKIP_WHERE_THE_SANITIZER_OWNS_THE_SIGNALS();
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    // Set to exactly owner-only, as the XDG rules demand for a runtime folder.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // Points home, data, configuration, state and runtime folders into the temporary folder, so
    // the program neither reads nor changes those of the user, and the log can be found below
    // state.
    const std::vector<std::string> environment{std::string(ChildFolderVariable) + "=" + folder.string(),
                                               "QT_QPA_PLATFORM=" + TwoScreenPlatform(folder),
                                               "QML_DISABLE_DISK_CACHE=1",
                                               "LC_ALL=C.UTF-8",
                                               "HOME=" + (folder / "home").string(),
                                               "XDG_DATA_HOME=" + (folder / "xdgdata").string(),
                                               "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                               "XDG_STATE_HOME=" + (folder / "state").string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string()};
    const fs::path output = folder / "program.txt";
    const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_CrashAfterStartUp", environment, output.string());
    ASSERT_GT(pid, 0);
    const Ended ended = WaitForEnd(pid, output);
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;

    // The program's child made this folder itself, from the folder passed in the environment.
    const Report report = ReadReport(work);
    const NamedFrame fault = FindFrame(report.frames, "CrashTest::WriteThroughNull(");
    EXPECT_TRUE(fault.found) << ended.output;
    EXPECT_EQ(fault.line, CrashTest::NullWriteLine);
    // The log has the filter's lines and the frames.
    const std::string log = LogText(folder / "state" / "malvent" / "Logs");
    for (const char* line : {"\"Crash Caught, Please check dump file for more detail\",ExceptionFilter,",
                             "\"Generate Mini dump\",GenerateMiniDump,", "\"\tat CrashTest::WriteThroughNull("})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(
            R"(\tat CrashTest::WriteThroughNull\(int volatile\*\) in .*CrashReportTest\.cpp: line: \d+: address: 0x[0-9A-F]+",printStack,)")))
        << log;
}

} // namespace
