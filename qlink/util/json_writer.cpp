/*
 * Writes JSON trees and single values as compact text at the end of a caller's string.
 * AppendCompactJson lets Append walk the tree recursively, handing strings and numbers to the
 * AppendJson functions, which also work on their own. If the walk meets a node with comments, it
 * gives up, its partial output is cut off, and the library's writer produces the whole value
 * instead. Existing text in the string is never touched.
 */
#include "util/json_writer.h"

#include <json/writer.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <sstream>

namespace Quenta {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex16(std::string& out, unsigned codepoint)
{
    const char text[6] = {'\\',
                          'u',
                          kHex[(codepoint >> 12) & 0xf],
                          kHex[(codepoint >> 8) & 0xf],
                          kHex[(codepoint >> 4) & 0xf],
                          kHex[codepoint & 0xf]};
    out.append(text, 6);
}

// The library's reading of one UTF-8 sequence: malformed, overlong, truncated and surrogate
// sequences read as U+FFFD; `s` is left on the last byte taken.
unsigned ReadCodepoint(const char*& s, const char* end)
{
    constexpr unsigned kReplacement = 0xFFFD;
    const unsigned first = static_cast<unsigned char>(*s);
    if (first < 0x80)
        return first;
    auto next = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])) & 0x3F; };
    if (first < 0xE0) {
        // Too few bytes left: only the first byte is taken, and the caller goes on with the one
        // after it.
        if (end - s < 2)
            return kReplacement;
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9. The pointer then moves by one, not two, because the
        // caller's loop steps over the last byte itself.
        const unsigned value = ((first & 0x1F) << 6) | next(1);
        s += 1;
        // Below 0x80 one byte would have been enough, so the form is overlong: C0 80 does not
        // become a zero character.
        return value < 0x80 ? kReplacement : value;
    }
    if (first < 0xF0) {
        if (end - s < 3)
            return kReplacement;
        const unsigned value = ((first & 0x0F) << 12) | (next(1) << 6) | next(2);
        s += 2;
        // These values are the halves of UTF-16 pairs and stand for no character of their own.
        if (value >= 0xD800 && value <= 0xDFFF)
            return kReplacement;
        return value < 0x800 ? kReplacement : value;
    }
    if (first < 0xF8) {
        if (end - s < 4)
            return kReplacement;
        const unsigned value = ((first & 0x07) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
        s += 3;
        return value < 0x10000 ? kReplacement : value;
    }
    return kReplacement;
}

// The library's own writer, for the values only it can place (those carrying comments).
std::string LibraryCompactJson(const Json::Value& value)
{
    // Kept per thread, so the builder runs once for each thread and no two threads write through
    // the same writer.
    thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        // An empty indentation makes the library leave out line breaks and blanks, which matches
        // the form Append writes.
        builder["indentation"] = "";
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

bool HasComments(const Json::Value& value)
{
    return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
           value.hasComment(Json::commentAfter);
}

// False when a node carries comments, which only the library's writer places.
bool Append(std::string& out, const Json::Value& value)
{
    // Tested at each node, so a comment deep in the tree shows up only after text has been
    // written. The false passes up through all levels, and the caller must remove that text.
    if (HasComments(value))
        return false;
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        return true;
    case Json::intValue:
        AppendJsonInt(out, value.asLargestInt());
        return true;
    case Json::uintValue:
        AppendJsonUInt(out, value.asLargestUInt());
        return true;
    case Json::realValue:
        AppendJsonDouble(out, value.asDouble());
        return true;
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // The library writes nothing at all for a string without storage.
        if (value.getString(&begin, &end))
            AppendJsonString(out, std::string_view(begin, static_cast<size_t>(end - begin)));
        return true;
    }
    case Json::arrayValue: {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            out += "[]";
            return true;
        }
        out += '[';
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (i)
                out += ',';
            if (!Append(out, value[i]))
                return false;
        }
        out += ']';
        return true;
    }
    case Json::objectValue: {
        if (value.empty()) {
            out += "{}";
            return true;
        }
        out += '{';
        bool first = true;
        // The library keeps members sorted by name, and that order is the order of the output.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            const char* end = nullptr;
            // The name is taken with its end pointer, not as a C string, so a zero character
            // inside it is kept.
            const char* name = it.memberName(&end);
            AppendJsonString(out, std::string_view(name, static_cast<size_t>(end - name)));
            out += ':';
            if (!Append(out, *it))
                return false;
        }
        out += '}';
        return true;
    }
    }
    return true;
}

} // namespace

void AppendCompactJson(std::string& out, const Json::Value& value)
{
    // `out` may already hold the caller's text; on a fallback only what was added after this mark
    // is dropped.
    const size_t mark = out.size();
    if (Append(out, value))
        return;
    out.resize(mark);
    out += LibraryCompactJson(value);
}

void AppendJsonString(std::string& out, std::string_view text, JsonNonAscii nonAscii)
{
    const unsigned char plainEnd = nonAscii == JsonNonAscii::Keep ? 0xff : 0x7f;
    const char* s = text.data();
    const char* end = s + text.size();
    out += '"';
    // Runs of plain characters are copied at once.
    const char* run = s;
    for (; s != end; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 0x20 && c <= plainEnd && c != '"' && c != '\\')
            continue;
        // Writes the waiting plain characters before the escape, so the order is kept.
        out.append(run, static_cast<size_t>(s - run));
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            // May move s forward over a multi-byte sequence; the run below then restarts after its
            // last byte.
            unsigned codepoint = ReadCodepoint(s, end);
            if (codepoint < 0x20) {
                AppendHex16(out, codepoint);
            } else if (codepoint < 0x80) {
                out += static_cast<char>(codepoint);
            } else if (codepoint < 0x10000) {
                AppendHex16(out, codepoint);
            } else {
                codepoint -= 0x10000;
                AppendHex16(out, 0xd800 + ((codepoint >> 10) & 0x3ff));
                AppendHex16(out, 0xdc00 + (codepoint & 0x3ff));
            }
        } break;
        }
        run = s + 1;
    }
    // Writes what follows the last escape, or the whole text if there was none.
    out.append(run, static_cast<size_t>(end - run));
    out += '"';
}

void AppendJsonInt(std::string& out, long long value)
{
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room. It writes no terminator, hence the append up to result.ptr.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendJsonUInt(std::string& out, unsigned long long value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendJsonDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        // JSON has no spelling for these. NaN becomes null, and the infinities become numbers far
        // beyond the range of a double.
        out += std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    // "%.17g" in the classic locale; a whole number keeps a ".0" to stay a double.
    char text[40];
    // 17 significant digits are enough to read the same double back; 0.1 is written as
    // 0.10000000000000001.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    const std::string_view written(text, static_cast<size_t>(result.ptr - text));
    out.append(written);
    // 5 becomes "5.0", while 1e20 is written as "1e+20" and needs nothing, since the exponent
    // already marks it as a double.
    if (written.find('.') == std::string_view::npos && written.find('e') == std::string_view::npos)
        out += ".0";
}

} // namespace Quenta
