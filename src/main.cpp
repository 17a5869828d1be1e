// The program's entry; everything else lives in the libraries, where the tests reach it.

#include "app/programcommandline.h"
#include "desktop/windowsapplication.h"

#include <iostream>

int main(int argc, char** argv)
{
    ProgramCommandLine line(argc, argv, std::cout, std::cerr);
    if (!line.Start())
        return line.ExitCode();
    return RunApplication<WindowsApplication>(line.Argc(), line.Argv());
}
