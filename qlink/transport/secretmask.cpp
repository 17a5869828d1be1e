#include "transport/secretmask.h"

#include <array>

namespace Quenta {
namespace {

constexpr std::array<std::string_view, 3> kSecretKeys{"code", "current", "new"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the quoted key starting at `pos` ("code" etc., quotes included) when it is secret.
std::size_t SecretKeyAt(std::string_view line, std::size_t pos)
{
    for (auto key : kSecretKeys) {
        if (pos + key.size() + 2 > line.size())
            continue;
        bool match = line[pos + key.size() + 1] == '"';
        for (std::size_t k = 0; match && k < key.size(); ++k)
            match = Lower(line[pos + 1 + k]) == key[k];
        if (match)
            return key.size() + 2;
    }
    return 0;
}

// End of the JSON value that starts at `pos`.
std::size_t ValueEnd(std::string_view line, std::size_t pos)
{
    if (pos < line.size() && line[pos] == '"') {
        std::size_t i = pos + 1;
        while (i < line.size() && line[i] != '"')
            i += line[i] == '\\' ? 2 : 1;
        return i < line.size() ? i + 1 : line.size();
    }
    std::size_t i = pos;
    while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ']' && !IsSpace(line[i]))
        ++i;
    return i;
}

} // namespace

std::string MaskSecrets(std::string_view line)
{
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = line.find('"');
    while (pos != std::string_view::npos) {
        const std::size_t keyLength = SecretKeyAt(line, pos);
        if (keyLength == 0) {
            pos = line.find('"', pos + 1);
            continue;
        }
        std::size_t i = pos + keyLength;
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        if (i >= line.size() || line[i] != ':') {
            pos = line.find('"', pos + 1);
            continue;
        }
        ++i;
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        const std::size_t end = ValueEnd(line, i);
        if (out.empty())
            out.reserve(line.size());
        out.append(line.substr(copied, i - copied));
        out.append("\"***\"");
        copied = end;
        pos = end < line.size() ? line.find('"', end) : std::string_view::npos;
    }
    if (copied == 0)
        return std::string(line);
    out.append(line.substr(copied));
    return out;
}

} // namespace Quenta
