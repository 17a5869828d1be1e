#include "messages/message_factory.h"

namespace Quenta {

MessageFactory& MessageFactory::Instance()
{
    static MessageFactory factory;
    return factory;
}

bool MessageFactory::Register(const std::string& word, Creator creator)
{
    if (word.empty() || !creator)
        return false;
    return creators_.emplace(word, std::move(creator)).second;
}

std::unique_ptr<Message> MessageFactory::Create(std::string_view word) const
{
    const auto it = creators_.find(word);
    if (it == creators_.end())
        return nullptr;
    return it->second();
}

bool MessageFactory::Knows(std::string_view word) const
{
    return creators_.find(word) != creators_.end();
}

std::vector<std::string> MessageFactory::Words() const
{
    std::vector<std::string> out;
    out.reserve(creators_.size());
    for (const auto& [word, creator] : creators_)
        out.push_back(word);
    return out;
}

} // namespace Quenta
