// The program's command line: help and version end the program, a project is handed on (after
// "--" too), Qt's and the web engine's options reach the Qt application, anything else is refused.
#include "app/programcommandline.h"

#include "malvent_version.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Read {
    bool start;
    int exitCode;
    std::string out, err;
    std::vector<std::string> argv; // what the application object gets
    std::vector<std::string> projects;
};

Read ReadLine(std::initializer_list<const char*> words)
{
    std::vector<std::string> storage{"/usr/bin/malvent"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    ProgramCommandLine line(static_cast<int>(storage.size()), argv.data(), out, err);
    Read read{line.Start(), line.ExitCode(), out.str(), err.str(), {}, {}};
    if (line.Start()) {
        for (int i = 0; i < line.Argc(); ++i)
            read.argv.emplace_back(line.Argv()[i]);
        EXPECT_EQ(line.Argv()[line.Argc()], nullptr);
    }
    for (const QString& project : line.Projects())
        read.projects.push_back(project.toStdString());
    return read;
}

TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutStarting)
{
    for (const char* word : {"--help", "-h"}) {
        const Read read = ReadLine({word});
        EXPECT_FALSE(read.start) << word;
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_EQ(read.err, "");
        EXPECT_EQ(read.out.rfind("Usage: malvent [options] [project]\n", 0), 0u) << read.out;
        for (const char* named : {"-h, --help", "-v, --version", "project", ".malv", "--webEngineArgs"})
            EXPECT_NE(read.out.find(named), std::string::npos) << named << "\n" << read.out;
        // Qt's options are passed on and said so, not listed among the program's own.
        EXPECT_NE(read.out.find("are passed to Qt"), std::string::npos) << read.out;
        for (const char* listed : {"\n  -platform", "\n  --platform", "\n  -style", "\n  --style"})
            EXPECT_EQ(read.out.find(listed), std::string::npos) << listed << "\n" << read.out;
    }
    for (const char* word : {"--version", "-v"}) {
        const Read read = ReadLine({word});
        EXPECT_FALSE(read.start);
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_EQ(read.out, std::string("malvent ") + MalventBuild::Version + "\n");
    }
}

TEST(ProgramCommandLine, TheProjectAndQtsOptionsReachTheApplication)
{
    const struct {
        std::initializer_list<const char*> words;
        std::vector<std::string> argv;
        std::vector<std::string> projects;
    } cases[] = {
        {{}, {"/usr/bin/malvent"}, {}},
        {{"venue.malv"}, {"/usr/bin/malvent", "venue.malv"}, {"venue.malv"}},
        // A name that looks like an option, after "--"; so is "--help" there.
        {{"--", "-odd.malv"}, {"/usr/bin/malvent", "-odd.malv"}, {"-odd.malv"}},
        {{"--", "--help"}, {"/usr/bin/malvent", "--help"}, {"--help"}},
        // Two projects stay two arguments: the start-up decides what that means.
        {{"a.malv", "b.malv"}, {"/usr/bin/malvent", "a.malv", "b.malv"}, {"a.malv", "b.malv"}},
        // Qt's options follow the projects, in Qt's own form.
        {{"-platform", "offscreen", "venue.malv", "-reverse"},
         {"/usr/bin/malvent", "venue.malv", "-platform", "offscreen", "-reverse"},
         {"venue.malv"}},
        {{"-qmljsdebugger=port:4000"}, {"/usr/bin/malvent", "-qmljsdebugger=port:4000"}, {}},
        // What follows --webEngineArgs is the web engine's, unread.
        {{"venue.malv", "--webEngineArgs", "--remote-debugging-port=9222", "--help"},
         {"/usr/bin/malvent", "venue.malv", "--webEngineArgs", "--remote-debugging-port=9222", "--help"},
         {"venue.malv"}},
    };
    for (const auto& expected : cases) {
        const Read read = ReadLine(expected.words);
        ASSERT_TRUE(read.start) << read.err;
        EXPECT_EQ(read.out, "");
        EXPECT_EQ(read.err, "");
        EXPECT_EQ(read.argv, expected.argv);
        EXPECT_EQ(read.projects, expected.projects);
    }
}

TEST(ProgramCommandLine, AnUnknownOptionIsRefusedWithTwo)
{
    for (const char* word : {"--bogus", "-x", "--platform-typo"}) {
        const Read read = ReadLine({word, "venue.malv"});
        EXPECT_FALSE(read.start) << word;
        EXPECT_EQ(read.exitCode, ProgramCommandLine::BadCommandLine);
        EXPECT_EQ(read.out, "");
        EXPECT_NE(read.err.find("Unknown option"), std::string::npos) << read.err;
        EXPECT_NE(read.err.find("Try 'malvent --help'"), std::string::npos) << read.err;
    }
    // A Qt option without its value.
    const Read read = ReadLine({"-platform"});
    EXPECT_FALSE(read.start);
    EXPECT_EQ(read.exitCode, ProgramCommandLine::BadCommandLine);
    EXPECT_NE(read.err.find("platform"), std::string::npos) << read.err;
}

} // namespace
