/*
 * Turns a table of declared options into a getopt_long scan and keeps what the user gave for later
 * queries. Options and positional limits are declared first, since Parse builds its tables from
 * them. Parse then fills the given options and positional arguments, which Has and Value search.
 * When it answers Exit, the help, version or error text is already written and exitCode holds the
 * status.
 */
#include "commandline.h"

#include "malvent_version.h"

#include <getopt.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace ToolCli {

namespace {

// Kept below FirstLongCode, so neither can equal the code of a declared option.
constexpr int HelpCode = 0x10000;
constexpr int VersionCode = 0x10001;
// Long options without a short form are told apart by codes above any character.
constexpr int FirstLongCode = 0x10100;
// Help texts start in this column.
constexpr std::size_t HelpColumn = 30;

} // namespace

CommandLine::CommandLine(std::string programName, std::string synopsisText, std::string descriptionText)
    : program(std::move(programName)),
      synopsis(std::move(synopsisText)),
      description(std::move(descriptionText))
{}

void CommandLine::AddOption(Option option)
{
    options.push_back(std::move(option));
}

void CommandLine::SetPositionalCount(std::size_t least, std::size_t most)
{
    leastPositional = least;
    // A maximum below the minimum is raised to it: (2, 0) means exactly two.
    mostPositional = std::max(least, most);
}

const Option* CommandLine::Find(std::string_view name) const
{
    for (const Option& option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

CommandLine::Outcome CommandLine::Parse(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    given.clear();
    positional.clear();
    exitCode = 0;

    // The entries point into the names held by options, which must stay unchanged during the scan.
    std::vector<option> table;
    // A leading ':' tells a missing value from an unknown option; '+' would stop at the first
    // argument, which the tools do not want: options may follow a file name.
    std::string shortOptions = ":h";
    table.push_back({"help", no_argument, nullptr, HelpCode});
    table.push_back({"version", no_argument, nullptr, VersionCode});
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& spec = options[i];
        const int hasValue = spec.argument.empty() ? no_argument : required_argument;
        // A short name doubles as the code of its long form, so both spellings reach the same
        // option. Without one the index decides: the third option gets 0x10102.
        const int code = spec.shortName ? spec.shortName : FirstLongCode + static_cast<int>(i);
        table.push_back({spec.name.c_str(), hasValue, nullptr, code});
        if (spec.shortName) {
            shortOptions += spec.shortName;
            if (hasValue == required_argument)
                shortOptions += ':';
        }
    }
    // getopt_long finds the end of the table by this zero entry.
    table.push_back({nullptr, 0, nullptr, 0});

    const auto nameOfCode = [&](int code) -> const Option* {
        for (std::size_t i = 0; i < options.size(); ++i)
            if ((options[i].shortName && options[i].shortName == code) || FirstLongCode + static_cast<int>(i) == code)
                return &options[i];
        return nullptr;
    };
    const auto bad = [&](const std::string& problem) {
        exitCode = Refuse(err, problem);
        return Outcome::Exit;
    };

    optind = 0; // a fresh scan, also when a process parses twice
    // Silences getopt's own messages; errors go to err through Refuse instead.
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, shortOptions.c_str(), table.data(), nullptr);
        if (code == -1)
            break;
        // The option getopt has just read, without a value given with '=', for the messages.
        std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : std::string();
        word = word.substr(0, word.find('='));
        if (code == HelpCode || code == 'h') {
            out << Usage();
            return Outcome::Exit;
        }
        if (code == VersionCode) {
            out << VersionLine() << '\n';
            return Outcome::Exit;
        }
        if (code == '?') {
            // For a long option given an unwanted value, getopt leaves that option's code in
            // optopt, so finding it here separates this case from an unknown name.
            if (optopt && nameOfCode(optopt))
                return bad("option '" + word + "' takes no value"); // "--flag=value"
            // An unknown letter is taken from optopt because in a group such as "-xv" getopt has
            // not yet moved past the word, and argv[optind - 1] would be the one before.
            return bad(optopt && optopt < 0x100 ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                                                : "unknown option '" + word + "'");
        }
        if (code == ':') {
            // optopt holds the short letter even when the long form was typed, so the word decides
            // which spelling the message shows.
            const bool longForm = word.rfind("--", 0) == 0;
            return bad(!longForm && optopt && optopt < 0x100
                           ? std::string("option '-") + static_cast<char>(optopt) + "' needs a value"
                           : "option '" + word + "' needs a value");
        }
        const Option* spec = nameOfCode(code);
        if (!spec)
            return bad("unknown option '" + word + "'");
        // Stored under the long name whichever form was typed; repeats are kept in order, and a
        // flag gets an empty value.
        given.emplace_back(spec->name, optarg ? std::string(optarg) : std::string());
    }
    // By default getopt moves arguments that are not options behind the options, so the rest of
    // argv is the positional ones.
    for (int i = optind; i < argc; ++i)
        positional.emplace_back(argv[i]);
    if (positional.size() < leastPositional)
        return bad(leastPositional == 1 && mostPositional == 1 ? "one argument is needed" : "an argument is missing");
    if (positional.size() > mostPositional)
        return bad(mostPositional == 0 ? "unexpected argument '" + positional.front() + "'"
                                       : "unexpected argument '" + positional[mostPositional] + "'");
    return Outcome::Run;
}

// Tells an option given with an empty value from one not given, which Value cannot.
bool CommandLine::Has(std::string_view name) const
{
    return std::any_of(given.begin(), given.end(), [&](const auto& entry) { return entry.first == name; });
}

std::string CommandLine::Value(std::string_view name) const
{
    // Searching from the back lets the last repeat win: "--size 1 --size 2" gives "2".
    for (auto entry = given.rbegin(); entry != given.rend(); ++entry)
        if (entry->first == name)
            return entry->second;
    return std::string();
}

std::string CommandLine::Usage() const
{
    std::ostringstream text;
    text << "Usage: " << program << (synopsis.empty() ? "" : " ") << synopsis << "\n";
    if (!description.empty())
        text << description << "\n";
    text << "\nOptions:\n";
    const auto line = [&](const std::string& left, const std::string& help) {
        text << "  " << left;
        // "-h, --help" has 10 characters, so 18 spaces follow the indent of 2. From 28 characters
        // on, the help moves to its own line.
        if (left.size() + 2 < HelpColumn)
            text << std::string(HelpColumn - left.size() - 2, ' ');
        else
            text << "\n" << std::string(HelpColumn, ' ');
        text << help << "\n";
    };
    for (const Option& option : options) {
        // Four spaces stand in for "-x, ", keeping the long names aligned.
        std::string left = option.shortName ? std::string("-") + option.shortName + ", " : std::string("    ");
        left += "--" + option.name;
        if (!option.argument.empty())
            left += " " + option.argument;
        line(left, option.help);
    }
    line("-h, --help", "show this help and exit");
    line("    --version", "show the version and exit");
    return text.str();
}

std::string CommandLine::VersionLine() const
{
    return program + " " + MalventBuild::Version;
}

// Only writes the message and returns the status; Parse is what stores it in exitCode.
int CommandLine::Refuse(std::ostream& err, const std::string& problem) const
{
    err << program << ": " << problem << "\nTry '" << program << " --help' for more information.\n";
    return BadCommandLine;
}

} // namespace ToolCli
