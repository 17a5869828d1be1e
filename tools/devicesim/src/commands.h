#pragma once
// The simulator's commands on standard input, one a line, each answered with one line, so that a
// program driving a venue (the soak tool) can read what a loudspeaker holds and switch it off and
// on:
//   get <index> <path>      ->  "=value <index> <text>"   (the value in string format)
//   restart <index>         ->  "=restarted <index>"
//   anything else           ->  "=error <reason>"
// Indices are the process's own (0 .. count-1). A line longer than kMaxCommandLine is refused whole.

#include <cstddef>
#include <string>

namespace DeviceSim {

class Simulator;

inline constexpr std::size_t kMaxCommandLine = 4096;

// The answer line (without its newline) to one command line.
std::string AnswerCommand(Simulator& simulator, const std::string& line);

} // namespace DeviceSim
