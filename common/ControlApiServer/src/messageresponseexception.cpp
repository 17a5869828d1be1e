/*
 * Carries a refusal's text from the code that throws it to the dispatcher, as plain text or as
 * JSON.
 */
#include "messageresponseexception.h"

MessageResponseException::MessageResponseException(std::string message) : _message(std::move(message)) {}

const char* MessageResponseException::what() const noexcept
{
    return _message.c_str();
}

QJsonObject MessageResponseException::ToJson() const
{
    return QJsonObject{{"success", false}, {"message", QString::fromStdString(_message)}};
}
