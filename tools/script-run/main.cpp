// script-run FILE | script-run -e TEXT
// Prints the completion value as "<typeof>: <text>", or the full text of the error that ended
// the run (exit status 1).
#include "script/interpreter/scriptrun.h"
#include "script/interpreter/tinyjs.h"
#include "toolcli/commandline.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    ToolCli::CommandLine line("script-run", "FILE | -e TEXT",
                              "Runs one script with the script engine and prints its completion value as "
                              "\"<typeof>: <text>\",\nor the full text of the error that ended it (exit status 1).");
    line.AddOption({"eval", 'e', "TEXT", "run this text instead of a file"});
    line.SetPositionalCount(0, 1);
    if (line.Parse(argc, argv, std::cout, std::cerr) == ToolCli::CommandLine::Outcome::Exit)
        return line.ExitCode();
    std::string text;
    std::string fileName;
    if (line.Has("eval") == !line.Positional().empty())
        return line.Refuse(std::cerr, "give one FILE or one -e TEXT");
    if (line.Has("eval")) {
        text = line.Value("eval");
    } else {
        fileName = line.Positional().front();
        std::ifstream in(fileName, std::ios::binary);
        if (!in) {
            std::cerr << "script-run: cannot read " << fileName << '\n';
            return 2;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    CTinyJS interpreter;
    std::string outcome;
    bool failed = false;
    try {
        // The corpus's outcomes name no file, so the run is described without one.
        outcome = runScriptDescribed(interpreter, text, {}, &failed);
    } catch (...) {
        outcome = "Exception executing script";
        failed = true;
    }
    std::cout << outcome << '\n';
    return failed ? 1 : 0;
}
