#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolCli {

// One option of a tool: "--name" (and "-x" when it has a short name), with a value when it names
// one ("--count N"), and the line its help shows.
struct Option {
    std::string name;
    char shortName = 0;   // 0: long form only
    std::string argument; // the value's placeholder in the help; empty: a flag without a value
    std::string help;
};

// The command line of the project's tools that have no Qt: options declared once with their help
// texts and parsed by getopt_long, so every tool answers --help with its usage and --version with
// the project's version, and refuses what it does not know in the same words. One per run of
// main; not for threads (getopt keeps its state in globals).
class CommandLine {
public:
    enum class Outcome {
        Run,  // go on with what was asked
        Exit, // stop with ExitCode(): help or version shown (0), or a bad command line (2)
    };

    // program: the name in the usage and version lines; synopsis: what follows the name in the
    // usage line ("[options] FILE"); description: a paragraph under it.
    CommandLine(std::string program, std::string synopsis, std::string description);

    void AddOption(Option option);
    // How many arguments besides the options the tool takes (after "--" too).
    void SetPositionalCount(std::size_t least, std::size_t most);

    // Reads argv. --help and --version print to out; a bad command line says why on err.
    Outcome Parse(int argc, char** argv, std::ostream& out, std::ostream& err);
    int ExitCode() const { return exitCode; }

    bool Has(std::string_view name) const;
    // The last value given to the option; empty when it was not given.
    std::string Value(std::string_view name) const;
    // Every option given, with its value, in the order of the command line.
    const std::vector<std::pair<std::string, std::string>>& Given() const { return given; }
    const std::vector<std::string>& Positional() const { return positional; }

    std::string Usage() const;
    std::string VersionLine() const;
    // Says on err what is wrong with a value the tool itself checked, points at --help, and gives
    // the exit code of a bad command line.
    int Refuse(std::ostream& err, const std::string& problem) const;

    static constexpr int BadCommandLine = 2;

private:
    const Option* Find(std::string_view name) const;

    std::string program;
    std::string synopsis;
    std::string description;
    std::vector<Option> options;
    std::size_t leastPositional = 0;
    std::size_t mostPositional = 0;
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::string> positional;
    int exitCode = 0;
};

} // namespace ToolCli
