#pragma once

#include "messages/message.h"

#include <string>

namespace Quenta {

// "authenticate": proves the verification code with a Base64 token ("code").
// Owned by one thread at a time.
class Authenticate : public MessageOf<Authenticate> {
public:
    Authenticate();
    const char* CommandName() const override { return "authenticate"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

// "starttls": switches the connection to TLS. Owned by one thread at a time.
class StartTLS : public MessageOf<StartTLS> {
public:
    StartTLS();
    const char* CommandName() const override { return "starttls"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

// "setverificationcode": replaces the verification code ("current" and "new", Base64).
// Owned by one thread at a time.
class SetVerificationCode : public MessageOf<SetVerificationCode> {
public:
    SetVerificationCode();
    const char* CommandName() const override { return "setverificationcode"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

} // namespace Quenta
