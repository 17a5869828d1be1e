/*
 * Keeps the users of the object model: salted password digests, lookups by id or name, session
 * counts, and the process-wide default table. Setting a password draws a salt and hashes it
 * together with the text. The default table is built on the first getDefaultUsers call, which
 * reads the administrator setting under its mutex, so a setting given later does not reach that
 * table.
 */
#include "objects/users.h"

#include "values/modeladdress.h"
#include "values/veyraexception.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <stdexcept>

namespace Veyra {

namespace {

std::string toHex(const unsigned char* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: byte 0x3a gives '3' and then 'a', so a byte below 0x10 still takes two
        // characters.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// Built on first call, so the setting can be given even while other statics are being initialised.
std::mutex& passwordSettingMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Given by the deployment before the default table is built; unset until then.
struct PasswordSetting {
    // Tells an empty password that was given from none given: the first still gets a salt and
    // digest, the second leaves both empty.
    bool given = false;
    std::string password;
};

PasswordSetting& passwordSetting()
{
    static PasswordSetting setting;
    return setting;
}

} // namespace

std::string sha256HexOfConcatenation(const std::string& first, const std::string& second)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        throw std::runtime_error("SHA-256 context unavailable");
    // The chain stops at the first failing step; the context is freed before the result is
    // checked, so the throw does not leak it.
    const bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, first.data(), first.size()) == 1 &&
                    EVP_DigestUpdate(context, second.data(), second.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest.data(), &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        throw std::runtime_error("SHA-256 digest failed");
    return toHex(digest.data(), length);
}

void User::setPassword(const std::string& password)
{
    std::array<unsigned char, 16> bytes{};
    // A salt that protects a password must not be guessable: no clock, no rand().
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no cryptographic random bytes for a password salt");
    salt = toHex(bytes.data(), bytes.size());
    // The digest covers the salt's 32 hex characters, not its 16 raw bytes; a comparison must join
    // the same text in the same order.
    passwordDigest = sha256HexOfConcatenation(salt, password);
}

User& getUser(UsersTable& table, std::uint16_t userId)
{
    const auto it = table.find(userId);
    if (it == table.end())
        throw UserNotFoundException();
    return it->second;
}

const User& getUser(const UsersTable& table, std::uint16_t userId)
{
    const auto it = table.find(userId);
    if (it == table.end())
        throw UserNotFoundException();
    return it->second;
}

std::uint16_t getUserId(const UsersTable& table, const std::string& name)
{
    for (const auto& [id, user] : table)
        if (user.name == name)
            return id;
    throw UserNotFoundException(name);
}

void releaseSession(UsersTable& table, const GlobalAddress& caller)
{
    const std::uint16_t userId = caller.getUserId();
    // Returns before the lookup, so these two ids never throw here, while another id absent from
    // the table does.
    if (userId == 0 || userId == 1)
        return;
    User& user = getUser(table, userId);
    // A release with no session open leaves the count at 0.
    if (user.sessionCount > 0)
        --user.sessionCount;
}

void setAdministratorPasswordSetting(const std::string& password)
{
    std::lock_guard lock(passwordSettingMutex());
    passwordSetting().given = true;
    passwordSetting().password = password;
}

UsersTable& getDefaultUsers()
{
    // A function-local static is built exactly once even when several threads ask first.
    static UsersTable table = [] {
        // If building throws, the static stays uninitialised and the next call tries again.
        UsersTable users;
        User guest("guest");
        guest.setPassword("");
        users.emplace(0, guest);
        User administrator("administrator");
        {
            std::lock_guard lock(passwordSettingMutex());
            if (passwordSetting().given)
                administrator.setPassword(passwordSetting().password);
        }
        users.emplace(1, administrator);
        return users;
    }();
    return table;
}

} // namespace Veyra
