#pragma once

#include <exception>
#include <string>

namespace ticpp {

class Base;

// The one error of the XML access layer: a fixed text, where it was raised and the document's parse details.
// Plain value; thrown by the handle that failed, caught by the readers above.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override = default;

    const char* what() const noexcept override;

private:
    std::string m_message;
};

// Throws Exception with message, then " <file@line>", then the handle's document error details.
// handle may be null (no node to take details from).
[[noreturn]] void raiseWrapperError(const Base* handle, const std::string& message, const char* sourceFile,
                                    int sourceLine);

} // namespace ticpp

#define TICPP_RAISE(handle, message) ::ticpp::raiseWrapperError((handle), (message), __FILE__, __LINE__)
