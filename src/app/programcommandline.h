#pragma once

#include <QString>

#include <iosfwd>
#include <string>
#include <vector>

// The program's command line, read before anything of Qt starts: --help and --version answer and
// end the program; a project file to open may follow (after "--" when its name starts with '-');
// Qt's own options (-platform, -style, ...) and, after --webEngineArgs, the web engine's pass
// through to the Qt application unchanged. Made once by the entry; main thread.
class ProgramCommandLine {
public:
    // Reads argv; what --help and --version print goes to out, why a command line is refused to err.
    ProgramCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);
    ProgramCommandLine(const ProgramCommandLine&) = delete;
    ProgramCommandLine& operator=(const ProgramCommandLine&) = delete;

    // False when the program ends at once, with ExitCode(): 0 after the help or the version, 2 for
    // a command line it cannot take.
    bool Start() const { return start; }
    int ExitCode() const { return exitCode; }

    // The arguments for the application object: the program's name, the project arguments (as
    // given, without "--"), then Qt's options. Valid while this object lives.
    int Argc() const { return static_cast<int>(pointers.size()) - 1; }
    char** Argv() { return pointers.data(); }
    // The project arguments, as given.
    const std::vector<QString>& Projects() const { return projects; }

    static QString Usage(const QString& programName);
    static QString VersionLine();

    static constexpr int BadCommandLine = 2;

private:
    bool start = false;
    int exitCode = 0;
    std::vector<QString> projects;
    std::vector<std::string> arguments;
    std::vector<char*> pointers;
};
