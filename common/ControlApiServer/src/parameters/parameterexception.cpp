/*
 * Keeps the individual failure texts apart from what(), which names none.
 */
#include "parameters/parameterexception.h"

ParameterException::ParameterException(std::vector<std::string> failures) : failures(std::move(failures)) {}

const char* ParameterException::what() const noexcept
{
    return "Unable to Set parameter";
}
