#pragma once

#include <QJsonObject>

#include <stdexcept>
#include <string>

// A refusal of a request with a text for the page; the dispatcher answers it as
// {"message": {"success": false, "message": text}} with status 400.
class MessageResponseException : public std::exception {
public:
    explicit MessageResponseException(std::string message);
    const char* what() const noexcept override;
    QJsonObject ToJson() const;

private:
    std::string _message; // UTF-8
};
