#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The description of a regular-expression error code (0-12; any other code gives "").
std::string regexErrorDescription(int code);

// A failure of the regular-expression library: its own text and the code on the 0-12 table
// (-1 when the library's code has no place there).
struct CScriptRegexError {
    int code;
    std::string libraryText;
    // The library's text, " - ", and the description of the code.
    std::string message() const { return libraryText + " - " + regexErrorDescription(code); }
};

// The engine's one regular-expression wrapper: ECMAScript grammar over Boost.Regex, whose
// matcher does not recurse and stops with a complexity error instead of running away.
// Immutable after construction; one thread uses it at a time.
class CScriptRegex {
public:
    // Compiles the pattern; throws CScriptRegexError when it is malformed.
    CScriptRegex(const std::string& pattern, bool ignoreCase);
    ~CScriptRegex();
    CScriptRegex(const CScriptRegex&) = delete;
    CScriptRegex& operator=(const CScriptRegex&) = delete;

    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        // Group texts, index 0 the whole match; a group that took no part is empty.
        std::vector<std::string> groups;
        // Whether each group took part in the match.
        std::vector<bool> participated;
    };
    // Searches subject from start on; the byte before start counts as context. A sticky search
    // must match at start; a non-empty search skips empty matches. Throws CScriptRegexError when
    // the match grows too complex.
    bool search(const std::string& subject, std::size_t start, bool sticky, Match& out, bool nonEmpty = false) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
