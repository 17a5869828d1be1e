#pragma once

#include <string>

class CTinyJS;

// Runs a script like CTinyJS::runScript and describes its outcome in one line: the completion
// value as "<typeof>: <text>", or the full text of the exception that ended the run (failed set).
std::string runScriptDescribed(CTinyJS& interpreter, const std::string& text, const std::string& fileName = {},
                               bool* failed = nullptr);
