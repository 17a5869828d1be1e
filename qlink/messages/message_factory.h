#pragma once

#include "messages/message.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quenta {

// The process-wide message factory: command word (without "@", exact and case-sensitive) to
// the creator of its command class. Filled while the library loads, by the registrations in
// each command class's source file, and read-only afterwards, so lookups take no lock.
class MessageFactory {
public:
    using Creator = std::function<std::unique_ptr<Message>()>;

    static MessageFactory& Instance();

    // Registers a word at load time; the first registration of a word wins. False for a
    // repeated word.
    bool Register(const std::string& word, Creator creator);
    // A new default instance for the word; null for a word without a creator.
    std::unique_ptr<Message> Create(std::string_view word) const;
    bool Knows(std::string_view word) const;
    std::vector<std::string> Words() const;

private:
    MessageFactory() = default;
    std::map<std::string, Creator, std::less<>> creators_;
};

// Registers one command class while the library loads: a static object of this type lives in
// the class's source file.
struct MessageFactoryRegistration {
    MessageFactoryRegistration(const char* word, MessageFactory::Creator creator)
    {
        MessageFactory::Instance().Register(word, std::move(creator));
    }
};

} // namespace Quenta

// Registers `Class` (default-constructible) under `word`; use once, in the class's .cpp.
#define QLINK_REGISTER_MESSAGE(word, Class)                                                                            \
    static const ::Quenta::MessageFactoryRegistration qlinkRegistration_##Class(                                       \
        word, []() -> std::unique_ptr<::Quenta::Message> { return std::make_unique<Class>(); })
