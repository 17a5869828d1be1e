#pragma once

#include "interfaces/valuecallback.h"

#include <map>
#include <string>
#include <vector>

// One parameter of a bulk subscription handed to the model interface; the model interface sets
// `subscribed` for each request it took. Built and owned by the subscription engine.
struct BulkSubscriptionRequest {
    std::string handle;
    ValueCallback callback;
    std::string path;
    std::string formatName;
    bool subscribed = false;
};

// Device GUID -> that device's requests, in listener order; devices in ascending GUID order.
using BulkSubscriptionRequests = std::map<std::string, std::vector<BulkSubscriptionRequest>>;
