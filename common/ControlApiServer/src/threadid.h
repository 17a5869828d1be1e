#pragma once

#include <string>

// The calling thread's id as decimal text, for the control API's thread log lines.
std::string CurrentThreadId();
