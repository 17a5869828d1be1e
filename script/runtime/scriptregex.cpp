/*
 * Compiles a pattern once with Boost.Regex and searches subjects with it, reporting byte offsets
 * and group texts in plain standard types. Regex errors from compiling or matching are rethrown as
 * CScriptRegexError. Their codes are positions in the table that regexErrorDescription reads, so
 * tableCode and that table must keep the same order.
 */
#include "runtime/scriptregex.h"

#include <boost/regex.hpp>

namespace {

int tableCode(boost::regex_constants::error_type code)
{
    namespace rc = boost::regex_constants;
    switch (code) {
    case rc::error_collate:
        return 0;
    case rc::error_ctype:
        return 1;
    case rc::error_escape:
        return 2;
    case rc::error_backref:
        return 3;
    case rc::error_brack:
        return 4;
    // Both parenthesis errors share one entry of the table.
    case rc::error_paren:
    case rc::error_right_paren:
        return 5;
    case rc::error_brace:
        return 6;
    case rc::error_badbrace:
        return 7;
    case rc::error_range:
        return 8;
    case rc::error_space:
        return 9;
    case rc::error_badrepeat:
        return 10;
    case rc::error_complexity:
        return 11;
    case rc::error_stack:
        return 12;
    default:
        // Has no entry, so regexErrorDescription answers with an empty text.
        return -1;
    }
}

CScriptRegexError fromLibrary(const boost::regex_error& e)
{
    return CScriptRegexError{tableCode(e.code()), e.what()};
}

} // namespace

std::string regexErrorDescription(int code)
{
    static const char* const descriptions[] = {
        "the expression contained an invalid collating element name",
        "the expression contained an invalid character class name",
        "the expression contained an invalid escape sequence",
        "the expression contained an invalid back reference",
        "the expression contained an unmatched '[' or ']'",
        "the expression contained an unmatched '(' or ')'",
        "the expression contained an unmatched '{' or '}'",
        "the expression contained an invalid count in a { } expression",
        "the expression contained an invalid character range specifier",
        "parsing a regular expression failed because there were not enough resources available",
        "a repeat expression (one of '*', '?', '+', '{' in most contexts) was not preceded by an expression",
        "an attempted match failed because it was too complex",
        "an attempted match failed because there was not enough memory available",
    };
    return code >= 0 && code < 13 ? descriptions[code] : std::string();
}

// The Boost type is named only here, so users of the header need not include Boost.
struct CScriptRegex::Impl {
    boost::regex expression;
};

CScriptRegex::CScriptRegex(const std::string& pattern, bool ignoreCase) : impl(std::make_unique<Impl>())
{
    boost::regex::flag_type flags = boost::regex::ECMAScript;
    if (ignoreCase)
        flags |= boost::regex::icase;
    try {
        impl->expression.assign(pattern, flags);
    } catch (const boost::regex_error& e) {
        // boost::regex_error is itself a std::exception, so its handler must come first or the
        // code would be lost.
        throw fromLibrary(e);
    } catch (const std::exception& e) {
        throw CScriptRegexError{9, e.what()};
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
CScriptRegex::~CScriptRegex() = default;

bool CScriptRegex::search(const std::string& subject, std::size_t start, bool sticky, Match& out, bool nonEmpty) const
{
    // A start equal to the size is allowed, as an empty match can still be found at the end.
    if (start > subject.size())
        return false;
    boost::match_flag_type flags = boost::match_default;
    // Lets anchors and word boundaries look at the byte before start. At 0 no such byte exists, so
    // the flag must stay off.
    if (start > 0)
        flags |= boost::match_prev_avail;
    if (sticky)
        flags |= boost::match_continuous;
    if (nonEmpty)
        flags |= boost::match_not_null;
    boost::match_results<std::string::const_iterator> match;
    try {
        if (!boost::regex_search(subject.cbegin() + static_cast<std::ptrdiff_t>(start), subject.cend(), match,
                                 impl->expression, flags))
            return false;
    } catch (const boost::regex_error& e) {
        throw fromLibrary(e);
    } catch (const std::runtime_error& e) {
        // The matcher stops a runaway match with its complexity or its memory bound; both come
        // as plain runtime errors carrying the library's text for the code.
        const boost::regex_traits<char> traits;
        const bool complexity = e.what() == traits.error_string(boost::regex_constants::error_complexity);
        throw CScriptRegexError{complexity ? 11 : 12, e.what()};
    }
    // Offsets count from the beginning of subject, not from start: finding "b" in "aaaab" from 3
    // gives 4 and 5. out is written only after a match, so a failed search leaves it unchanged.
    out.begin = static_cast<std::size_t>(match[0].first - subject.cbegin());
    out.end = static_cast<std::size_t>(match[0].second - subject.cbegin());
    out.groups.clear();
    out.participated.clear();
    for (std::size_t i = 0; i < match.size(); ++i) {
        // An empty text alone is ambiguous, hence the parallel flags: (a)|(b) on "b" gives "b",
        // "", "b" with true, false, true.
        out.groups.push_back(match[i].matched ? match[i].str() : std::string());
        out.participated.push_back(match[i].matched);
    }
    return true;
}
