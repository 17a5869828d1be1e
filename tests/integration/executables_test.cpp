// Every executable the project builds answers --help with its usage and --version with the
// project's version, and ends; an option it does not know is refused with the exit code 2. The
// program does so without a display and without writing anything, on the allocator it is built
// with.
#include "commandrun.h"

#include "malvent_version.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Executable {
    const char* name; // as it names itself
    const char* path;
    std::vector<const char*> options; // some of what its help must list
};

const Executable Executables[] = {
    {"malvent", MALVENT_PROGRAM, {"--help", "--version", "[project]", "--webEngineArgs"}},
    {"devicesim", DEVICESIM_PROGRAM, {"--count N", "--base-address", "--work-folder DIR", "--request-port"}},
    {"script-run", SCRIPT_RUN_PROGRAM, {"-e, --eval TEXT", "FILE"}},
    {"modelconsole", MODELCONSOLE_PROGRAM, {"--storage DIR"}},
    {"malvent-crash-symbolizer", CRASH_SYMBOLIZER_PROGRAM, {"--pid PID", "--stack-text PATH", "--note MESSAGE"}},
};

class ExecutableOptions : public TestSupport::TempFolderTest {
protected:
    // Runs the program in the temporary folder with a home there and no display.
    PageTest::CommandResult Run(const char* path, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<std::string> words{path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment{"HOME=" + (folder / "home").string(), "PATH=/usr/bin:/bin",
                                             "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        const PageTest::CommandResult ended =
            PageTest::RunCommand(words, environment, folder / "work", folder, std::chrono::seconds(60));
        EXPECT_TRUE(ended.started) << path << " did not start";
        EXPECT_TRUE(ended.ended) << path << " did not end";
        return ended;
    }

    void SetUp() override
    {
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "work");
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    // Nothing was written in the home or the working folder.
    void ExpectNothingWritten(const char* name)
    {
        for (const char* place : {"home", "work"})
            EXPECT_TRUE(fs::is_empty(folder / place)) << name << " wrote into its " << place << " folder";
    }
};

TEST_F(ExecutableOptions, HelpShowsTheUsageAndEnds)
{
    for (const Executable& executable : Executables) {
        for (const char* word : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(executable.name) + " " + word);
            const PageTest::CommandResult ended = Run(executable.path, {word});
            EXPECT_EQ(ended.exitCode, 0) << ended.err;
            EXPECT_EQ(ended.err, "");
            EXPECT_EQ(ended.out.rfind(std::string("Usage: ") + executable.name + " ", 0), 0u) << ended.out;
            for (const char* option : executable.options)
                EXPECT_NE(ended.out.find(option), std::string::npos) << option << "\n" << ended.out;
            ExpectNothingWritten(executable.name);
        }
    }
}

TEST_F(ExecutableOptions, VersionShowsTheProjectsVersionAndEnds)
{
    for (const Executable& executable : Executables) {
        SCOPED_TRACE(executable.name);
        const PageTest::CommandResult ended = Run(executable.path, {"--version"});
        EXPECT_EQ(ended.exitCode, 0) << ended.err;
        EXPECT_EQ(ended.err, "");
        EXPECT_EQ(ended.out, std::string(executable.name) + " " + MalventBuild::Version + "\n");
        ExpectNothingWritten(executable.name);
    }
}

TEST_F(ExecutableOptions, AnUnknownOptionIsRefusedWithTwo)
{
    for (const Executable& executable : Executables) {
        SCOPED_TRACE(executable.name);
        const PageTest::CommandResult ended = Run(executable.path, {"--no-such-option"});
        EXPECT_EQ(ended.exitCode, 2) << ended.out << ended.err;
        EXPECT_EQ(ended.out, "");
        EXPECT_NE(ended.err.find("no-such-option"), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find(std::string(executable.name) + " --help"), std::string::npos) << ended.err;
        ExpectNothingWritten(executable.name);
    }
}

// The program's heap is jemalloc's, not the C library's: asked for its statistics at exit, it
// prints them. A tree built with the sanitizers keeps their allocator.
TEST_F(ExecutableOptions, TheProgramRunsOnItsAllocator)
{
    if (std::string(MALVENT_PROGRAM_ALLOCATOR) != "jemalloc")
        GTEST_SKIP() << "this tree is built with the C library's allocator";
    const PageTest::CommandResult ended = Run(MALVENT_PROGRAM, {"--version"}, {"MALLOC_CONF=stats_print:true"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_NE(ended.err.find("jemalloc statistics"), std::string::npos) << ended.err.substr(0, 2000);
    EXPECT_NE(ended.err.find("Version: \"5."), std::string::npos) << ended.err.substr(0, 2000);
}

} // namespace
