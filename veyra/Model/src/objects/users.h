#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Veyra {

class GlobalAddress;

// A user of the object model: a name and a salted SHA-256 password digest. Held by value
// in a users table; the model's thread only.
class User {
public:
    explicit User(std::string name = std::string()) : name(std::move(name)) {}
    virtual ~User() = default;
    User(const User&) = default;
    User& operator=(const User&) = default;

    // A fresh 16-byte salt from the cryptographic random source (32 lower-case hex
    // characters) and the digest of salt followed by password (64 lower-case hex).
    void setPassword(const std::string& password);

    const std::string& getName() const { return name; }
    const std::string& getSalt() const { return salt; }
    const std::string& getPasswordDigest() const { return passwordDigest; }

    std::string name;
    std::string salt;
    std::string passwordDigest;
    std::int32_t sessionCount = 0;
};

// Users by 16-bit id; user 0 is "guest" and user 1 "administrator".
using UsersTable = std::map<std::uint16_t, User>;

// SHA-256 of the bytes of first followed by the bytes of second, as 64 lower-case hex characters.
std::string sha256HexOfConcatenation(const std::string& first, const std::string& second);

// The user of the id; UserNotFoundException ("User not found") when absent.
User& getUser(UsersTable& table, std::uint16_t userId);
const User& getUser(const UsersTable& table, std::uint16_t userId);
// The id of the first user (in id order) whose name equals exactly; UserNotFoundException
// ("User not found : " + name) when none.
std::uint16_t getUserId(const UsersTable& table, const std::string& name);
// Ends one session of the caller's user; users 0 and 1 have no session count.
void releaseSession(UsersTable& table, const GlobalAddress& caller);

// The administrator's password for the process-wide default table. It is a deployment
// setting: give it before the first getDefaultUsers call. Without it the administrator has
// no password digest at all, so no password can match. The text is never logged.
void setAdministratorPasswordSetting(const std::string& password);

// The process-wide default table, built once on first use (thread-safe) and kept until the
// process ends; used by devices without a table of their own. The model's thread uses it.
UsersTable& getDefaultUsers();

} // namespace Veyra
