/*
 * Assembles the complete error text before throwing, so what() only hands out stored characters,
 * valid as long as the exception lives.
 */
#include "ticpp_exception.h"

#include "ticpp.h"

namespace ticpp {

Exception::Exception(std::string message) : m_message(std::move(message)) {}

const char* Exception::what() const noexcept
{
    return m_message.c_str();
}

void raiseWrapperError(const Base* handle, const std::string& message, const char* sourceFile, int sourceLine)
{
    std::string file = sourceFile ? sourceFile : "";
    // Either separator counts, whichever comes last: "src\xml/ticpp.h" becomes "ticpp.h", while a
    // bare file name stays whole.
    const auto slash = file.find_last_of("\\/");
    if (slash != std::string::npos)
        file.erase(0, slash + 1);

    std::string full = message + " <" + file + "@" + std::to_string(sourceLine) + ">";
    if (handle)
        full += handle->documentErrorDetails();
    throw Exception(std::move(full));
}

} // namespace ticpp
