/*
 * Takes argv apart and builds a second argument list for the application object. The words from
 * --webEngineArgs on are cut off first, the rest is parsed against the program's and Qt's options,
 * and then a refusal, the help or the version returns early with start still false. Otherwise the
 * list is put together as program name, projects, Qt options and web engine words, and the pointer
 * array is made over the finished strings.
 */
#include "programcommandline.h"
#include "programversion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <ostream>

namespace {

// Qt's own options that take a value, in the single-dash form Qt reads them in.
const QStringList QtValueOptions{"platform",
                                 "platformpluginpath",
                                 "platformtheme",
                                 "plugin",
                                 "qwindowgeometry",
                                 "qwindowicon",
                                 "qwindowtitle",
                                 "session",
                                 "display",
                                 "geometry",
                                 "style",
                                 "stylesheet",
                                 "qmljsdebugger",
                                 "name",
                                 "title",
                                 "visual",
                                 "ncols",
                                 "cmap",
                                 "im",
                                 "inputstyle",
                                 "dialogs",
                                 "fontengine"};
// Qt's own flags.
const QStringList QtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};
// What follows it goes to the web engine, unread.
const QString WebEngineArguments = QStringLiteral("--webEngineArgs");

std::string Local8Bit(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// The parser of the program's own options, with Qt's hidden from the help.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{{"v", "version"}, "Show the version and exit."};
    std::vector<QCommandLineOption> qtOptions;

    Parser()
    {
        // "-platform offscreen" as Qt writes it, not six short options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            "Designs, configures, tunes and monitors installations of networked, self-powered loudspeakers.\n"
            "One instance runs per user: a project given to a second start opens in the first.\n"
            "Qt's own options (-platform, -style, ...) are passed to Qt, and what follows --webEngineArgs to "
            "the web engine.");
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument("project",
                                     "A project file (.malv) to open; after -- when its name starts "
                                     "with '-'.",
                                     "[project]");
        // The value name makes the parser take the next word as the option's value; without it,
        // "offscreen" in "-platform offscreen" would count as a project.
        for (const QString& name : QtValueOptions) {
            qtOptions.emplace_back(name, QString(), QStringLiteral("value"));
            qtOptions.back().setFlags(QCommandLineOption::HiddenFromHelp);
        }
        // No value name here: the constructor below tells flags from value options by that.
        for (const QString& name : QtFlags) {
            qtOptions.emplace_back(name, QString());
            qtOptions.back().setFlags(QCommandLineOption::HiddenFromHelp);
        }
        for (const QCommandLineOption& option : qtOptions)
            parser.addOption(option);
    }
};

} // namespace

QString ProgramCommandLine::Usage(const QString& programName)
{
    Parser usage;
    // While no application object exists, Qt's help text holds this placeholder where the
    // program's name belongs.
    return usage.parser.helpText().replace(QStringLiteral("<executable_name>"), programName);
}

QString ProgramCommandLine::VersionLine()
{
    return QStringLiteral("malvent %1").arg(QString::fromLatin1(ProgramVersion));
}

ProgramCommandLine::ProgramCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const QString program = words.isEmpty() ? QStringLiteral("malvent") : QFileInfo(words.first()).fileName();
    QStringList webEngine;
    // Cut before parsing, because the parser would refuse web engine switches it does not know.
    // The marker itself stays as the first word of webEngine.
    if (const qsizetype at = words.indexOf(WebEngineArguments); at >= 0) {
        webEngine = words.mid(at);
        words = words.mid(0, at);
    }

    Parser reading;
    // parse() only reports a failure, whereas process() would end the program itself. It comes
    // before the help test, so "--help" beside an unknown option is refused with exit code 2.
    if (!reading.parser.parse(words)) {
        err << Local8Bit(program) << ": " << Local8Bit(reading.parser.errorText()) << "\nTry '" << Local8Bit(program)
            << " --help' for more information.\n";
        exitCode = BadCommandLine;
        return;
    }
    // Tested before the version, so both options together print the help. exitCode keeps its
    // initial 0.
    if (reading.parser.isSet(reading.help)) {
        out << Local8Bit(Usage(program));
        return;
    }
    if (reading.parser.isSet(reading.version)) {
        out << Local8Bit(VersionLine()) << '\n';
        return;
    }

    arguments.push_back(argc > 0 ? argv[0] : "malvent");
    for (const QString& project : reading.parser.positionalArguments()) {
        projects.push_back(project);
        arguments.push_back(Local8Bit(project));
    }
    // Options come out in the order of the tables, value options first, not as typed. One given
    // twice is written once for each value.
    for (const QCommandLineOption& option : reading.qtOptions) {
        const QString name = option.names().first();
        if (!reading.parser.isSet(option))
            continue;
        if (option.valueName().isEmpty()) {
            arguments.push_back(Local8Bit("-" + name));
            continue;
        }
        for (const QString& value : reading.parser.values(option)) {
            // The debugger's option is one word, as Qt reads it.
            if (name == QLatin1String("qmljsdebugger")) {
                arguments.push_back(Local8Bit("-" + name + "=" + value));
            } else {
                arguments.push_back(Local8Bit("-" + name));
                arguments.push_back(Local8Bit(value));
            }
        }
    }
    for (const QString& word : webEngine)
        arguments.push_back(Local8Bit(word));
    // Only after the last push_back: a growing vector moves its strings, and short ones hold their
    // text inside the object, so earlier pointers would dangle. Copying the class is deleted for
    // the same reason.
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    // The closing null that argv has by convention; Argc() leaves it out. "malvent a.malv -style
    // x" gives four strings, five pointers and an Argc() of 4.
    pointers.push_back(nullptr);
    start = true;
}
