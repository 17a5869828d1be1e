#pragma once

#include <map>
#include <string>

// Where catalogue events are raised: by code, with the values of their placeholders. The control
// API server is the one the program hands to the push subjects that raise them.
// Threads: any thread that may use the control API server.
class ICatalogEvents {
public:
    virtual ~ICatalogEvents() = default;
    virtual void RaiseCatalogEvent(int code, const std::map<std::string, std::string>& values) = 0;
};
