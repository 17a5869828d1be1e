/*
 * Runs whole command lines through ToolCli::CommandLine and compares the outcome, the exit code
 * and both output streams with literal text, so a reworded message has to change here too. The
 * Parse helper turns plain words into an argv and returns what the call showed; the options and
 * arguments it stored are then read from the CommandLine itself. Checks of stored results come
 * after an ASSERT on the outcome, because they mean something only after a Run.
 */
#include "commandline.h"

#include "malvent_version.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ToolCli::CommandLine;

// A command line of a small tool: two options with values, one flag, at most one file.
CommandLine Tool()
{
    CommandLine line("tool", "[options] [FILE]", "Does one thing.");
    line.AddOption({"count", 'n', "N", "how many"});
    line.AddOption({"storage", 0, "DIR", "where to keep things"});
    line.AddOption({"quiet", 'q', "", "say less"});
    line.SetPositionalCount(0, 1);
    return line;
}

struct Parsed {
    CommandLine::Outcome outcome;
    int exitCode;
    std::string out;
    std::string err;
};

Parsed Parse(CommandLine& line, std::initializer_list<const char*> words)
{
    // getopt_long wants writable char pointers and may reorder them, so the literals are copied.
    // argv points into these strings: storage must not grow once the pointers are taken.
    std::vector<std::string> storage(words.begin(), words.end());
    // Parsing starts at argv[1]; without a program name in front the first word would be skipped.
    storage.insert(storage.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(word.data());
    // Ends argv with a null as main's does; argc comes from storage and does not count it.
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const auto outcome = line.Parse(static_cast<int>(storage.size()), argv.data(), out, err);
    return {outcome, line.ExitCode(), out.str(), err.str()};
}

TEST(ToolCommandLine, HelpAndVersionPrintAndEndTheRunWithZero)
{
    for (const char* word : {"--help", "-h"}) {
        CommandLine line = Tool();
        // The unknown option comes after the help word: parsing stops at the help, so err stays
        // empty and the exit code is 0.
        const Parsed run = Parse(line, {"--count", "3", word, "--bogus"});
        EXPECT_EQ(run.outcome, CommandLine::Outcome::Exit) << word;
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // rfind from position 0 can match only at the start, so 0 means the text begins with the
        // usage and npos fails the test.
        EXPECT_EQ(run.out.rfind("Usage: tool [options] [FILE]\nDoes one thing.\n", 0), 0u) << run.out;
        for (const char* named : {"-n, --count N", "--storage DIR", "-q, --quiet", "-h, --help", "--version"})
            EXPECT_NE(run.out.find(named), std::string::npos) << named << "\n" << run.out;
    }
    CommandLine line = Tool();
    const Parsed run = Parse(line, {"--version"});
    EXPECT_EQ(run.outcome, CommandLine::Outcome::Exit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("tool ") + MalventBuild::Version + "\n");
}

TEST(ToolCommandLine, OptionsAndArgumentsAreReadInAnyOrder)
{
    CommandLine line = Tool();
    // Mixes an argument before the options, a short form, "=value" and a value as its own word.
    const Parsed run = Parse(line, {"project.malv", "-n", "5", "--storage=/tmp/x", "-q", "--count", "7"});
    ASSERT_EQ(run.outcome, CommandLine::Outcome::Run) << run.err;
    EXPECT_EQ(line.Value("count"), "7"); // the last one counts
    EXPECT_EQ(line.Value("storage"), "/tmp/x");
    EXPECT_TRUE(line.Has("quiet"));
    EXPECT_FALSE(line.Has("missing"));
    EXPECT_EQ(line.Value("missing"), "");
    EXPECT_EQ(line.Positional(), std::vector<std::string>{"project.malv"});
    // "-n 5" is recorded under its long name, both counts are kept although Value gives only the
    // 7, and a flag has an empty value.
    const std::vector<std::pair<std::string, std::string>> given{
        {"count", "5"}, {"storage", "/tmp/x"}, {"quiet", ""}, {"count", "7"}};
    EXPECT_EQ(line.Given(), given);
}

TEST(ToolCommandLine, AFileNamedLikeAnOptionFollowsTheDoubleDash)
{
    CommandLine line = Tool();
    const Parsed run = Parse(line, {"--", "--help"});
    ASSERT_EQ(run.outcome, CommandLine::Outcome::Run) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(line.Positional(), std::vector<std::string>{"--help"});
}

TEST(ToolCommandLine, ABadCommandLineSaysWhyAndEndsWithTwo)
{
    const struct {
        std::initializer_list<const char*> words;
        const char* why;
    } cases[] = {
        {{"--bogus"}, "tool: unknown option '--bogus'\n"},
        {{"--bogus=1"}, "tool: unknown option '--bogus'\n"},
        {{"-x"}, "tool: unknown option '-x'\n"},
        {{"--count"}, "tool: option '--count' needs a value\n"},
        {{"-n"}, "tool: option '-n' needs a value\n"},
        {{"--quiet=yes"}, "tool: option '--quiet' takes no value\n"},
        {{"a.malv", "b.malv"}, "tool: unexpected argument 'b.malv'\n"},
    };
    for (const auto& bad : cases) {
        // A new parser for each case, so no case can lean on what an earlier one left.
        CommandLine line = Tool();
        const Parsed run = Parse(line, bad.words);
        EXPECT_EQ(run.outcome, CommandLine::Outcome::Exit) << bad.why;
        EXPECT_EQ(run.exitCode, CommandLine::BadCommandLine) << bad.why;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(bad.why) + "Try 'tool --help' for more information.\n");
    }
}

TEST(ToolCommandLine, AMissingArgumentIsRefused)
{
    CommandLine line("tool", "FILE", "");
    line.SetPositionalCount(1, 1);
    const Parsed run = Parse(line, {});
    EXPECT_EQ(run.outcome, CommandLine::Outcome::Exit);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tool: one argument is needed\nTry 'tool --help' for more information.\n");
}

TEST(ToolCommandLine, ASecondParseStartsAfresh)
{
    CommandLine line = Tool();
    // Leaves a value, an argument and getopt's global position behind. If that position were not
    // reset, the second, shorter argv would be read from past its end and "-q" missed.
    ASSERT_EQ(Parse(line, {"-n", "1", "a"}).outcome, CommandLine::Outcome::Run);
    ASSERT_EQ(Parse(line, {"-q"}).outcome, CommandLine::Outcome::Run);
    EXPECT_FALSE(line.Has("count"));
    EXPECT_TRUE(line.Has("quiet"));
    EXPECT_TRUE(line.Positional().empty());
}

} // namespace
