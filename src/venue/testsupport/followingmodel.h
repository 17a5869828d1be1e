#pragma once

#include "modelclient_testsupport/implmodel.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VenueServicesTest {

// The simulated loudspeakers with their values followed through the model client's own
// subscription engine, as the facade will do for them. Echoes may be held back and let through one
// at a time, as a network round trip would; a device's reading as a number may be garbled; its
// reads are counted.
class FollowingModel : public CoreTest::ImplModel {
public:
    bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                            const std::string& path, const std::string& formatName) override
    {
        BulkSubscriptionRequests requests;
        requests[guid].push_back({handle, std::move(callback), path, formatName, false});
        return SubscribeParameters(requests) && requests[guid].front().subscribed;
    }
    bool SubscribeParameters(BulkSubscriptionRequests& requests) override
    {
        for (auto& [guid, list] : requests)
            for (BulkSubscriptionRequest& request : list)
                request.callback = [this, inner = request.callback](const std::string& path, const std::string& v) {
                    if (holdEchoes)
                        held.push_back([inner, path, v] { inner(path, v); });
                    else
                        inner(path, v);
                };
        return impl->SubscribeParameters(requests);
    }
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override
    {
        return impl->UnsubscribeParameter(guid, handle);
    }
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handles,
                               std::vector<std::string>& failedHandles) override
    {
        return impl->UnsubscribeParameters(handles, &failedHandles);
    }
    bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                      const std::string& formatName) override
    {
        ++reads;
        const auto garbled = numberReadings.find(guid + path);
        if (formatName == "number" && garbled != numberReadings.end()) {
            value = garbled->second;
            return true;
        }
        return ImplModel::GetParameter(guid, path, value, formatName);
    }
    // Lets the oldest held echo through; false when none is held.
    bool ReleaseEcho()
    {
        if (held.empty())
            return false;
        const std::function<void()> echo = held.front();
        held.erase(held.begin());
        echo();
        return true;
    }

    bool holdEchoes = false;
    std::vector<std::function<void()>> held;
    std::map<std::string, std::string> numberReadings; // guid + path -> text read in "number"
    int reads = 0;                                     // GetParameter calls
};

} // namespace VenueServicesTest
