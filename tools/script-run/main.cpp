// script-run FILE | script-run -e TEXT
// Prints the completion value as "<typeof>: <text>", or the full text of the error that ended
// the run (exit status 1).
#include "script/interpreter/scriptrun.h"
#include "script/interpreter/tinyjs.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    std::string text;
    std::string fileName;
    if (argc == 3 && std::string(argv[1]) == "-e") {
        text = argv[2];
    } else if (argc == 2) {
        fileName = argv[1];
        std::ifstream in(fileName, std::ios::binary);
        if (!in) {
            std::cerr << "script-run: cannot read " << fileName << '\n';
            return 2;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    } else {
        std::cerr << "usage: script-run FILE | script-run -e TEXT\n";
        return 2;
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
