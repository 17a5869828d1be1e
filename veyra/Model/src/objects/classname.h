#pragma once

#include <memory>
#include <string>
#include <utility>

namespace Veyra {

// An object's class name. It is the same text on every object of the class and never changes
// once given, so the objects a class registry makes hold the one text it keeps for the class
// (most names are longer than a string's own room: a heap block each on every object of every
// device otherwise). A name made from a plain text holds its own; copies share it. Read by any
// thread; a name is given on the thread that owns its object.
class ClassName {
public:
    ClassName() = default;
    ClassName(const std::string& text) : text(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}
    ClassName(const char* text) : ClassName(std::string(text)) {}
    explicit ClassName(std::shared_ptr<const std::string> shared) : text(std::move(shared)) {}

    const std::string& str() const { return text ? *text : none(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    // Whether the two hold the same text object, not merely equal texts.
    bool sharesWith(const ClassName& other) const { return text == other.text; }

private:
    static const std::string& none()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text;
};

} // namespace Veyra
