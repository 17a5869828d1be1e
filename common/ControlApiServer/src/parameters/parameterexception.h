#pragma once

#include <exception>
#include <string>
#include <vector>

// The exception of the parameter service's bulk set and of parameter sources: a list of failure
// texts; its what() is always "Unable to Set parameter". A plain value.
class ParameterException : public std::exception {
public:
    explicit ParameterException(std::vector<std::string> failures);
    const char* what() const noexcept override;
    const std::vector<std::string>& GetFailures() const { return failures; }

private:
    std::vector<std::string> failures;
};
