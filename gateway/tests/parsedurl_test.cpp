#include "download/parsedurl.h"
#include "download/url_crack.h"

#include <gtest/gtest.h>

namespace {

struct UrlRow {
    std::string url;
    bool valid;
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    std::string query;
    std::string local;
};

TEST(ParsedUrlTest, SplitsPackageUrls)
{
    const UrlRow rows[] = {
        {"https://h/dir/pkg.zip?sig=1#x", true, "https", "h", "443", "/dir/pkg.zip", "?sig=1", "/dir/pkg.zip"},
        {"http://h:8080/p.zip", true, "http", "h", "8080", "/p.zip", "", "/p.zip"},
        {"HTTP://user:pw@h.example/a%20b.zip#frag", true, "http", "h.example", "80", "/a%20b.zip", "", "/a%20b.zip"},
        {"http://[::1]:81/x?q#f?g", true, "http", "::1", "81", "/x", "?q", "/x"},
        {"https://h", true, "https", "h", "443", "", "", ""},
        {"file://C:/dir/pkg.zip", true, "file", "", "0", "C:/dir/pkg.zip", "", "dir/pkg.zip"},
        {"file://C:\\dir\\pkg.zip", true, "file", "", "0", "C:\\dir\\pkg.zip", "", "dir/pkg.zip"},
        // A Linux root stays in the path; only the local form drops it.
        {"file:///srv/pkg.zip", true, "file", "", "0", "/srv/pkg.zip", "", "srv/pkg.zip"},
        {"ftp://h/pkg.zip", false, "", "h", "21", "/pkg.zip", "", "/pkg.zip"},
        {"mailto://someone", false, "", "someone", "0", "", "", ""},
        {"no scheme at all", false, "", "", "", "", "", ""},
        {"http:/h/x", false, "", "", "", "", "", ""},
        {"http://:80/x", false, "", "", "", "", "", ""},
        {"http://h:99999/x", false, "", "", "", "", "", ""},
        {"http://h:8a/x", false, "", "", "", "", "", ""},
        {"", false, "", "", "", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        ParsedUrl url;
        url.Parse(row.url.c_str());
        EXPECT_EQ(url.valid, row.valid);
        EXPECT_EQ(url.scheme, row.scheme);
        EXPECT_EQ(url.host, row.host);
        EXPECT_EQ(url.port, row.port);
        EXPECT_EQ(url.path, row.path);
        EXPECT_EQ(url.query, row.query);
        EXPECT_EQ(url.LocalPath(), row.local);
        EXPECT_EQ(url.text, row.url);
    }
}

TEST(ParsedUrlTest, ParsingAgainForgetsTheFirstUrl)
{
    ParsedUrl url;
    url.Parse("https://h:444/a?b");
    url.Parse("ftp://x");
    EXPECT_FALSE(url.valid);
    EXPECT_EQ(url.query, "");
    EXPECT_EQ(url.path, "");
    url.Parse("https://h/dir/pkg.zip?sig=1");
    EXPECT_EQ(url.ToString(), "https://h:443/dir/pkg.zip?sig=1");
}

TEST(ParsedUrlTest, SplitterRefusesOverlongUrlsAndNulBytes)
{
    UrlComponents parts;
    EXPECT_TRUE(InternetCrackUrl("http://h/" + std::string(kMaxUrlLength - 9, 'a'), parts));
    EXPECT_FALSE(InternetCrackUrl("http://h/" + std::string(kMaxUrlLength, 'a'), parts));
    EXPECT_FALSE(InternetCrackUrl(std::string("http://h/a\0b", 12), parts));
    EXPECT_TRUE(InternetCrackUrl("gopher://h/x", parts));
    EXPECT_EQ(parts.scheme, UrlComponents::SchemeGopher);
    EXPECT_TRUE(InternetCrackUrl("web+x://h/x", parts));
    EXPECT_EQ(parts.scheme, UrlComponents::SchemeUnknown);
}

} // namespace
