#pragma once

#include <cstdint>
#include <string>

// One entry of the error context: while it lives, every model exception built with a
// message names it. Created as a local on the model's thread; the stack is per thread.
class ScopedContext {
public:
    ScopedContext(std::string file, std::int32_t line, std::string function, std::string text = {});
    virtual ~ScopedContext();

    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

    // text + " [" + file + ":" + line + "] " + function
    virtual std::string describe() const;

    // One describe() line per open scope of this thread, oldest first, each ending in "\n".
    static std::string format();

private:
    std::string text;
    std::string file;
    std::int32_t line;
    std::string function;
};

namespace Veyra {
using ::ScopedContext;
}

// Opens an error context for the rest of the enclosing block.
#define VEYRA_CONTEXT_CONCAT_INNER(a, b) a##b
#define VEYRA_CONTEXT_CONCAT(a, b) VEYRA_CONTEXT_CONCAT_INNER(a, b)
#define VEYRA_SCOPED_CONTEXT(qualifiedFunction)                                                                        \
    ::ScopedContext VEYRA_CONTEXT_CONCAT(veyraScopedContext_, __LINE__)(__FILE__, __LINE__, (qualifiedFunction))
