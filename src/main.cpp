// The program's entry; everything else lives in the libraries, where the tests reach it.

#include "application.h"

int main(int argc, char** argv)
{
    return RunApplication<Application>(argc, argv);
}
