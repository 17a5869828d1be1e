#include "download/parsedurl.h"

#include "download/url_crack.h"

#include <algorithm>

void ParsedUrl::Parse(const char* url)
{
    *this = ParsedUrl();
    text = url ? url : "";
    UrlComponents parts;
    if (!InternetCrackUrl(text, parts))
        return;
    valid = true;
    switch (parts.scheme) {
    case UrlComponents::SchemeHttp:
        scheme = "http";
        break;
    case UrlComponents::SchemeHttps:
        scheme = "https";
        break;
    case UrlComponents::SchemeFile:
        scheme = "file";
        break;
    default:
        valid = false;
        break;
    }
    port = std::to_string(parts.port);
    if (!parts.host.empty())
        host = parts.host;
    if (!parts.path.empty())
        path = parts.path;
    query = parts.extraInfo.substr(0, parts.extraInfo.find('#'));
}

std::string ParsedUrl::LocalPath() const
{
    if (scheme != "file")
        return path;
    std::string local = path;
    std::replace(local.begin(), local.end(), '\\', '/');
    for (;;) {
        const auto start = local.find_first_not_of('/');
        local.erase(0, start == std::string::npos ? local.size() : start);
        const auto end = local.find('/');
        const std::string first = local.substr(0, end);
        if (first.empty() || first.back() != ':')
            return local;
        local.erase(0, first.size());
    }
}

std::string ParsedUrl::ToString() const
{
    return scheme + "://" + host + ":" + port + LocalPath() + query;
}
