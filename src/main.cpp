// The program's entry; everything else lives in the libraries, where the tests reach it.

#include "desktop/windowsapplication.h"

int main(int argc, char** argv)
{
    return RunApplication<WindowsApplication>(argc, argv);
}
