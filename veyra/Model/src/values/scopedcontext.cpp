#include "values/scopedcontext.h"

#include <vector>

namespace {

// Each thread that drives a model keeps its own stack, so two models on two threads
// never see each other's entries.
std::vector<const ScopedContext*>& contextStack()
{
    thread_local std::vector<const ScopedContext*> stack;
    return stack;
}

} // namespace

ScopedContext::ScopedContext(std::string file, std::int32_t line, std::string function, std::string text)
    : text(std::move(text)),
      file(std::move(file)),
      line(line),
      function(std::move(function))
{
    contextStack().push_back(this);
}

ScopedContext::~ScopedContext()
{
    auto& stack = contextStack();
    if (!stack.empty())
        stack.pop_back();
}

std::string ScopedContext::describe() const
{
    return text + " [" + file + ":" + std::to_string(line) + "] " + function;
}

std::string ScopedContext::format()
{
    std::string result;
    for (const ScopedContext* entry : contextStack()) {
        result += entry->describe();
        result += '\n';
    }
    return result;
}
