#include "interpreter/tinyjs.h"
#include "values/scriptvar.h"

#include <cstdio>
#include <utility>
#include <vector>

std::string CScriptVar::typeFlagsText()
{
    std::string out;
    if (isFunction())
        out += "FUNCTION ";
    if (isObject())
        out += "OBJECT ";
    if (isArray())
        out += "ARRAY ";
    if (isNative())
        out += "NATIVE ";
    if (isDouble())
        out += "DOUBLE ";
    if (isInt())
        out += "INTEGER ";
    if (isBool())
        out += "BOOLEAN ";
    if (isString())
        out += "STRING ";
    if (isRegExp())
        out += "REGEXP ";
    if (isNaN())
        out += "NaN ";
    if (isInfinity())
        out += "INFINITY ";
    return out;
}

void CScriptVar::traceDump(const std::string& indent, uint32_t pass, const std::string& linkName)
{
    // Walked with a stack of its own: a long chain of values must not recurse natively.
    struct Frame {
        std::vector<std::pair<std::string, CScriptVarPtr>> children;
        std::size_t next = 0;
    };
    std::vector<Frame> frames;
    auto visit = [&](const CScriptVarPtr& value, const std::string& name) {
        const std::string prefix = indent + std::string(frames.size() * 2, ' ');
        const bool seen = value->getTemporaryMark() == pass;
        std::printf("%s'%s' = '%s' %s%s\n", prefix.c_str(), name.c_str(), value->valueAsString(0).c_str(),
                    value->typeFlagsText().c_str(), seen ? " recursion detected" : "");
        // Deeper than the recursion bound the trace stops: its indentation alone would grow
        // with the square of the depth.
        if (seen || static_cast<int>(frames.size()) >= context->limits.recursionBound)
            return;
        value->setTemporaryMark(pass);
        // A snapshot: printing a value may run script code that changes the properties.
        Frame frame;
        for (const CScriptPropertyLink* link : value->children())
            if (link->isEnumerable())
                frame.children.emplace_back(link->name, link->value);
        frames.push_back(std::move(frame));
    };
    visit(self(), linkName);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.children.size()) {
            frames.pop_back();
            continue;
        }
        const auto child = top.children[top.next++];
        visit(child.second, child.first);
    }
}

void CScriptVar::traceFromRoot(const std::string& indent, const std::string& linkName)
{
    const uint32_t pass = context->beginMarkRun();
    traceDump(indent, pass, linkName);
    context->endMarkRun();
    std::fflush(stdout);
}
