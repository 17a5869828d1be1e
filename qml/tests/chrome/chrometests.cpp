// Runs the window chrome's Qt Quick tests over the shared stand-ins of the context objects (the
// harness), with nothing of the program beyond the shell's own module.

#include "shellharness.h"

int main(int argc, char** argv)
{
    return ShellTests::RunQuickTests(argc, argv, "malvent_shell_chrome", QUICK_TEST_SOURCE_DIR);
}
