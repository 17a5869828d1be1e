// Stands in for the platform's URL splitter (InternetCrackUrlA): the same parts for http, https
// and file URLs, with default ports 80, 443 and 0.
#include "download/url_crack.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int SchemeNumber(const std::string& scheme)
{
    static const std::pair<const char*, int> known[] = {
        {"ftp", UrlComponents::SchemeFtp},       {"gopher", UrlComponents::SchemeGopher},
        {"http", UrlComponents::SchemeHttp},     {"https", UrlComponents::SchemeHttps},
        {"file", UrlComponents::SchemeFile},     {"news", UrlComponents::SchemeNews},
        {"mailto", UrlComponents::SchemeMailto},
    };
    for (const auto& [name, number] : known)
        if (scheme == name)
            return number;
    return UrlComponents::SchemeUnknown;
}

uint16_t DefaultPort(int scheme)
{
    switch (scheme) {
    case UrlComponents::SchemeFtp:
        return 21;
    case UrlComponents::SchemeHttp:
        return 80;
    case UrlComponents::SchemeHttps:
        return 443;
    default:
        return 0;
    }
}

} // namespace

bool InternetCrackUrl(const std::string& url, UrlComponents& components)
{
    components = UrlComponents();
    if (url.empty() || url.size() > kMaxUrlLength || url.find('\0') != std::string::npos)
        return false;
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::string scheme = Lower(url.substr(0, colon));
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
        return false;
    components.scheme = SchemeNumber(scheme);
    std::string rest = url.substr(colon + 1);
    if (rest.compare(0, 2, "//") != 0)
        return false;
    rest.erase(0, 2);

    if (components.scheme == UrlComponents::SchemeFile) {
        // Everything after "file://" is the local path.
        components.path = rest;
        return true;
    }

    const auto authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    const std::string tail = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1); // user name and password are not asked for

    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return false;
        components.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            portText = after.substr(1);
        }
    } else {
        const auto portColon = authority.rfind(':');
        components.host = authority.substr(0, portColon);
        if (portColon != std::string::npos)
            portText = authority.substr(portColon + 1);
    }
    if (components.host.empty())
        return false;
    if (portText.empty()) {
        components.port = DefaultPort(components.scheme);
    } else {
        if (portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        const unsigned long port = std::stoul(portText);
        if (port == 0 || port > 65535)
            return false;
        components.port = static_cast<uint16_t>(port);
    }

    const auto extra = tail.find_first_of("?#");
    components.path = tail.substr(0, extra);
    if (extra != std::string::npos)
        components.extraInfo = tail.substr(extra);
    return true;
}
