#include "util/secret_mask.h"

#include "util/hex.h"

namespace Quenta {

namespace {

// The secret names are short; a longer name is never collected in full, so a huge string value
// scanned as a possible name costs no copy.
constexpr size_t kLongestName = 16;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void Collect(std::string* name, char c)
{
    if (name && name->size() <= kLongestName)
        name->push_back(c);
}

// The end of the comment that starts at `i` ("/*" to "*/", or "//" to the line end), or `i`
// when none starts there. The JSON reader skips comments, so they count as blanks here; an
// unfinished block comment is no comment to the reader either.
size_t CommentEnd(std::string_view text, size_t i)
{
    if (i + 1 >= text.size() || text[i] != '/')
        return i;
    if (text[i + 1] == '/') {
        const size_t end = text.find('\n', i + 2);
        return end == std::string_view::npos ? text.size() : end;
    }
    if (text[i + 1] == '*') {
        const size_t end = text.find("*/", i + 2);
        return end == std::string_view::npos ? i : end + 2;
    }
    return i;
}

// Index of the first character at or after `i` that is neither blank nor inside a comment.
size_t SkipGap(std::string_view text, size_t i)
{
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        const size_t end = CommentEnd(text, i);
        if (end == i)
            break;
        i = end;
    }
    return i;
}

// Scans the string token that starts at the quote at `i`; returns the index after its closing
// quote (or the end of the text) and collects the start of its content with escapes decoded.
size_t ScanString(std::string_view text, size_t i, std::string* decoded)
{
    ++i;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"')
            return i + 1;
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[i + 1];
            if (e == 'u' && i + 5 < text.size()) {
                int code = 0;
                bool ok = true;
                for (size_t k = 2; k < 6; ++k) {
                    const int h = HexValue(text[i + k]);
                    ok = ok && h >= 0;
                    code = code * 16 + (h < 0 ? 0 : h);
                }
                Collect(decoded, ok && code < 128 ? static_cast<char>(code) : '?');
                i += 6;
                continue;
            }
            Collect(decoded, e);
            i += 2;
            continue;
        }
        Collect(decoded, c);
        ++i;
    }
    return i;
}

bool IsSecretName(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name == "code" || name == "current" || name == "new";
}

// Index just after the JSON value that starts at `i` (balanced brackets, strings and comments
// respected, so a quote or bracket inside a comment cannot end the value early).
size_t SkipValue(std::string_view text, size_t i)
{
    if (i >= text.size())
        return i;
    if (text[i] == '"')
        return ScanString(text, i, nullptr);
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = ScanString(text, i, nullptr);
            continue;
        }
        const size_t comment = CommentEnd(text, i);
        if (comment != i) {
            i = comment;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i; // the end of the enclosing object: a bare value stops here
            if (--depth == 0)
                return i + 1;
        } else if (c == ',' && depth == 0) {
            return i;
        }
        ++i;
    }
    return i;
}

// Writes the masked copy, or only notes that the copy would differ from the line.
class Output {
public:
    explicit Output(std::string* out) : _out(out) {}
    void Append(std::string_view text)
    {
        if (_out)
            _out->append(text);
    }
    void Append(char c)
    {
        if (_out)
            _out->push_back(c);
    }
    // A gap of blanks and comments: the blanks as they are, each comment as one blank.
    void AppendGap(std::string_view text, size_t from, size_t to)
    {
        while (from < to) {
            const size_t end = CommentEnd(text, from);
            if (end != from) {
                Changed();
                Append(' ');
                from = end;
            } else {
                Append(text[from++]);
            }
        }
    }
    void Changed() { _changed = true; }
    bool IsChanged() const { return _changed; }
    // Without a copy to build, the first change answers the question.
    bool Done() const { return !_out && _changed; }

private:
    std::string* _out;
    bool _changed = false;
};

// Masks the value whose name ends just before `i`, when a ':' follows and the name is a secret
// one; returns the index after the value, or `i` when nothing was masked.
size_t MaskValueAfterName(std::string_view line, size_t i, const std::string& name, Output& out)
{
    const size_t colon = SkipGap(line, i);
    if (colon >= line.size() || line[colon] != ':' || !IsSecretName(name))
        return i;
    const size_t value = SkipGap(line, colon + 1);
    out.AppendGap(line, i, colon);
    out.Append(':');
    out.AppendGap(line, colon + 1, value);
    const size_t end = SkipValue(line, value);
    if (end > value) {
        out.Changed();
        out.Append('"');
        out.Append(kSecretMask);
        out.Append('"');
    }
    return end;
}

void Scan(std::string_view line, Output& out)
{
    size_t i = 0;
    while (i < line.size() && !out.Done()) {
        const char c = line[i];
        std::string name;
        size_t after;
        if (c == '"') {
            after = ScanString(line, i, &name);
        } else if (c == '\'') {
            // Broken lines may quote names the JavaScript way.
            after = i + 1;
            while (after < line.size() && line[after] != '\'')
                Collect(&name, line[after++]);
            if (after < line.size())
                ++after;
        } else if (IsWordChar(c) && (i == 0 || !IsWordChar(line[i - 1]))) {
            // A bare member name, as in {code:"x"}.
            after = i;
            while (after < line.size() && IsWordChar(line[after]))
                Collect(&name, line[after++]);
        } else {
            const size_t comment = CommentEnd(line, i);
            if (comment != i) {
                out.AppendGap(line, i, comment);
                i = comment;
            } else {
                out.Append(line[i++]);
            }
            continue;
        }
        out.Append(line.substr(i, after - i));
        i = MaskValueAfterName(line, after, name, out);
    }
}

// Whether the scan could change anything: a comment needs "//" or "/*", a secret value needs one
// of the names (any case), or a '\\' that could spell one in escapes. One quick pass over most
// lines, which hold none of these, in place of the full scan.
bool MayHoldSecretOrComment(std::string_view line)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto startsWith = [&](size_t i, std::string_view name) {
        if (line.size() - i < name.size())
            return false;
        for (size_t k = 0; k < name.size(); ++k)
            if (lower(line[i + k]) != name[k])
                return false;
        return true;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        switch (lower(line[i])) {
        case '/':
            if (i + 1 < line.size() && (line[i + 1] == '/' || line[i + 1] == '*'))
                return true;
            break;
        case '\\':
            return true;
        case 'c':
            if (startsWith(i, "code") || startsWith(i, "current"))
                return true;
            break;
        case 'n':
            if (startsWith(i, "new"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

std::string MaskSecrets(std::string_view line)
{
    std::string masked;
    masked.reserve(line.size());
    Output out(&masked);
    Scan(line, out);
    return masked;
}

bool NeedsMasking(std::string_view line)
{
    if (!MayHoldSecretOrComment(line))
        return false;
    Output out(nullptr);
    Scan(line, out);
    return out.IsChanged();
}

std::string MaskedExcerpt(std::string_view line, size_t limit)
{
    // A value's name comes before the value, so masking the start of the line on its own
    // masks every secret byte that start holds; the rest of the line is never copied.
    std::string masked = MaskSecrets(line.substr(0, limit));
    if (masked.size() > limit)
        masked.resize(limit);
    return masked;
}

std::string LoggedLine(std::string_view line)
{
    std::string shown = MaskedExcerpt(line, kLoggedLineLimit);
    if (line.size() > kLoggedLineLimit)
        shown += "...";
    return shown;
}

} // namespace Quenta
