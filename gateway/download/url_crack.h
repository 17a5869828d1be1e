#pragma once

#include <cstdint>
#include <string>

// What the platform's URL splitter hands back: the scheme's number, host, port (the scheme's
// default when the URL names none), path and the extra information after it ("?…", "#…").
struct UrlComponents {
    // The platform's scheme numbers; other schemes it knows keep theirs, unknown ones are -1.
    enum Scheme : int {
        SchemeUnknown = -1,
        SchemeFtp = 1,
        SchemeGopher = 2,
        SchemeHttp = 3,
        SchemeHttps = 4,
        SchemeFile = 5,
        SchemeNews = 6,
        SchemeMailto = 7,
    };
    int scheme = SchemeUnknown;
    std::string host;
    uint16_t port = 0;
    std::string path;
    std::string extraInfo;
};

// The longest URL the splitter takes.
constexpr std::size_t kMaxUrlLength = 8192;

// Splits a URL without decoding or escaping anything; false when it is no URL (no "scheme:",
// no host for a network scheme, a bad port, or longer than kMaxUrlLength).
bool InternetCrackUrl(const std::string& url, UrlComponents& components);
