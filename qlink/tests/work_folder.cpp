// The library writes its early log ("qlinkdev.log") into the working folder until a logger of
// the program's own takes over, so the whole test process runs in a temporary folder of its own.
#include "testsupport/processworkfolder.h"
