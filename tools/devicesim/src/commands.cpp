#include "commands.h"

#include "simulator.h"

#include <cerrno>
#include <cstdlib>

namespace DeviceSim {
namespace {

// A device index of this process, or false.
bool ParseIndex(const std::string& text, const Simulator& simulator, std::size_t& index)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = static_cast<std::size_t>(std::strtoul(text.c_str(), nullptr, 10));
    return index < simulator.Count();
}

// One line out: a value with a line break in it would read as two answers.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

std::string AnswerCommand(Simulator& simulator, const std::string& line)
{
    if (line.size() > kMaxCommandLine)
        return "=error line too long";
    const std::size_t verbEnd = line.find(' ');
    const std::string verb = line.substr(0, verbEnd);
    const std::string rest = verbEnd == std::string::npos ? std::string() : line.substr(verbEnd + 1);
    const std::size_t indexEnd = rest.find(' ');
    const std::string indexText = rest.substr(0, indexEnd);
    const std::string argument = indexEnd == std::string::npos ? std::string() : rest.substr(indexEnd + 1);
    std::size_t index = 0;
    if (verb == "get") {
        if (!ParseIndex(indexText, simulator, index) || argument.empty())
            return "=error get <index> <path>";
        std::string value;
        if (!simulator.GetValue(index, argument, value, "string"))
            return "=error no value at " + OneLine(argument);
        return "=value " + std::to_string(index) + " " + OneLine(value);
    }
    if (verb == "restart") {
        if (!ParseIndex(indexText, simulator, index) || !argument.empty())
            return "=error restart <index>";
        if (!simulator.Restart(index))
            return "=error " + std::to_string(index) + " is restarting";
        return "=restarted " + std::to_string(index);
    }
    return "=error unknown command";
}

} // namespace DeviceSim
