#include "util/secret_mask.h"

namespace Quenta {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Scans the string token that starts at the quote at `i`; returns the index after its closing
// quote (or the end of the text) and its content with escapes decoded (ASCII only, lower-cased).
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
                if (decoded)
                    decoded->push_back(ok && code < 128 ? static_cast<char>(code) : '?');
                i += 6;
                continue;
            }
            if (decoded)
                decoded->push_back(e);
            i += 2;
            continue;
        }
        if (decoded)
            decoded->push_back(c);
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

// Index just after the JSON value that starts at `i` (balanced brackets, strings respected).
size_t SkipValue(std::string_view text, size_t i)
{
    if (i >= text.size())
        return i;
    if (text[i] == '"')
        return ScanString(text, i, nullptr);
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = ScanString(text, i, nullptr);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return i;
    }
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']')
        ++i;
    return i;
}

// Appends the masked value whose name ends just before `i`, when a ':' follows and the name is
// a secret one; returns the index after the value, or `i` when nothing was masked.
size_t MaskValueAfterName(std::string_view line, size_t i, const std::string& name, std::string& out)
{
    size_t colon = i;
    while (colon < line.size() && IsBlank(line[colon]))
        ++colon;
    if (colon >= line.size() || line[colon] != ':' || !IsSecretName(name))
        return i;
    size_t value = colon + 1;
    while (value < line.size() && IsBlank(line[value]))
        ++value;
    out.append(line.substr(i, value - i));
    const size_t end = SkipValue(line, value);
    if (end > value) {
        out += '"';
        out += kSecretMask;
        out += '"';
    }
    return end;
}

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string MaskSecrets(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        std::string name;
        size_t after;
        if (c == '"') {
            after = ScanString(line, i, &name);
        } else if (c == '\'') {
            // Broken lines may quote names the JavaScript way.
            after = i + 1;
            while (after < line.size() && line[after] != '\'')
                name.push_back(line[after++]);
            if (after < line.size())
                ++after;
        } else if (IsWordChar(c) && (i == 0 || !IsWordChar(line[i - 1]))) {
            // A bare member name, as in {code:"x"}.
            after = i;
            while (after < line.size() && IsWordChar(line[after]))
                name.push_back(line[after++]);
        } else {
            out.push_back(line[i++]);
            continue;
        }
        out.append(line.substr(i, after - i));
        i = MaskValueAfterName(line, after, name, out);
    }
    return out;
}

} // namespace Quenta
