#pragma once

#include <string>

// A package URL split into the parts the download and its HTTP session use. A plain value.
struct ParsedUrl {
    bool valid = false; // split, and the scheme is http, https or file
    std::string host;
    std::string port;  // decimal text; 80, 443 by default, 0 for file URLs
    std::string query; // "?…" up to the first "#", or empty
    std::string path;  // as written, nothing decoded
    std::string scheme;
    std::string text; // the URL as given

    void Parse(const char* url);
    // For a file URL the path without its root elements ("C:", "/"), with "/" separators; else
    // the path unchanged.
    std::string LocalPath() const;
    // For the log only.
    std::string ToString() const;
};
