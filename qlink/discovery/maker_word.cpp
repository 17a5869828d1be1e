#include "discovery/maker_word.h"

#include <mutex>

namespace Quenta {

namespace {
std::mutex& WordLock()
{
    static std::mutex lock;
    return lock;
}
std::string& Word()
{
    static std::string word = "Tavrin";
    return word;
}
} // namespace

std::string MakerWord()
{
    std::lock_guard<std::mutex> lock(WordLock());
    return Word();
}

void SetMakerWord(const std::string& word)
{
    std::lock_guard<std::mutex> lock(WordLock());
    Word() = word;
}

} // namespace Quenta
