#include "subscriptions/veyraclientsubscriptionengine.h"

#include "client/valueformat.h"
#include "client/valuetext.h"
#include "clientlog/clientlog.h"

#include "veyra/parameters/parameterbase.h"

#include <algorithm>
#include <exception>

namespace Veyra {

veyraClientSubscriptionEngine::~veyraClientSubscriptionEngine()
{
    while (!subscriptions.empty())
        RemoveGuid(subscriptions.begin()->first);
    meterSubscribedPaths.clear();
    sensorSubscribedPaths.clear();
}

bool veyraClientSubscriptionEngine::Subscribe(const std::string& guid, const std::string& handle,
                                              const std::string& path, std::uint32_t mask, const Callback& callback)
{
    static constexpr std::uint32_t order[] = {ValueFormat::Number, ValueFormat::String, ValueFormat::Norm,
                                              ValueFormat::Variant};
    for (std::uint32_t bit : order)
        if (mask & bit)
            subscriptions[guid][path][bit].push_back(Subscription{handle, callback});
    return true;
}

bool veyraClientSubscriptionEngine::Unsubscribe(const std::string& guid, const std::string& handle)
{
    auto device = subscriptions.find(guid);
    if (device == subscriptions.end())
        return false;
    bool removed = false;
    PathMap& paths = device->second;
    for (auto path = paths.begin(); path != paths.end();) {
        FormatMap& formats = path->second;
        for (auto format = formats.begin(); format != formats.end();) {
            std::vector<Subscription>& list = format->second;
            const auto kept = std::remove_if(list.begin(), list.end(),
                                             [&](const Subscription& entry) { return entry.handle == handle; });
            removed = removed || kept != list.end();
            list.erase(kept, list.end());
            format = list.empty() ? formats.erase(format) : std::next(format);
        }
        if (formats.empty()) {
            meterSubscribedPaths[guid].erase(path->first);
            sensorSubscribedPaths[guid].erase(path->first);
            path = paths.erase(path);
        } else {
            ++path;
        }
    }
    if (paths.empty())
        subscriptions.erase(device);
    return removed;
}

void veyraClientSubscriptionEngine::RemoveGuid(const std::string& guid)
{
    auto device = subscriptions.find(guid);
    if (device == subscriptions.end())
        return;
    for (const auto& path : device->second) {
        if (auto meters = meterSubscribedPaths.find(guid); meters != meterSubscribedPaths.end())
            meters->second.erase(path.first);
        if (auto sensors = sensorSubscribedPaths.find(guid); sensors != sensorSubscribedPaths.end())
            sensors->second.erase(path.first);
    }
    subscriptions.erase(device);
}

void veyraClientSubscriptionEngine::AddMeterPath(const std::string& guid, const std::string& path)
{
    meterSubscribedPaths[guid].insert(path);
}

void veyraClientSubscriptionEngine::AddSensorPath(const std::string& guid, const std::string& path)
{
    sensorSubscribedPaths[guid].insert(path);
}

bool veyraClientSubscriptionEngine::HasMeterSubscriptions(const std::string& guid)
{
    return !meterSubscribedPaths[guid].empty();
}

bool veyraClientSubscriptionEngine::HasSensorSubscriptions(const std::string& guid)
{
    return !sensorSubscribedPaths[guid].empty();
}

void veyraClientSubscriptionEngine::OnParameterChanged(const std::string& guid, ParameterBase* parameter)
{
    auto device = subscriptions.find(guid);
    if (device == subscriptions.end() || !parameter)
        return;
    const std::string path = parameter->getPath();
    auto entry = device->second.find(path);
    if (entry == device->second.end())
        return;
    // The format entries are walked while callbacks run: a callback may add subscriptions (also
    // to this path, which may rehash the format map), so the codes are taken first and each list
    // is copied before its callbacks run.
    std::vector<std::uint32_t> codes;
    for (const auto& format : entry->second)
        codes.push_back(format.first);
    for (std::uint32_t code : codes) {
        auto pathEntry = subscriptions.find(guid);
        if (pathEntry == subscriptions.end())
            return;
        auto formats = pathEntry->second.find(path);
        if (formats == pathEntry->second.end())
            return;
        auto format = formats->second.find(code);
        if (format == formats->second.end())
            continue;
        const std::vector<Subscription> copy = format->second;
        for (const Subscription& subscription : copy) {
            std::string text;
            try {
                FormatParameterValue(*parameter, code, text);
            } catch (const std::exception& error) {
                // A value the model refuses to show (a write-only parameter) reaches nobody.
                VCLIENT_ERROR("Subscription value not readable, Path=" + path + ", Reason=" + error.what());
                return;
            }
            subscription.callback(path, text);
        }
    }
}

void veyraClientSubscriptionEngine::Publish(const std::string& guid, const std::string& path,
                                            const std::string& formatName, const std::string& value)
{
    auto device = subscriptions.find(guid);
    if (device == subscriptions.end())
        return;
    auto entry = device->second.find(path);
    if (entry == device->second.end())
        return;
    const std::uint32_t code = ParseValueFormat(formatName);
    auto format = entry->second.find(code);
    if (format == entry->second.end())
        return;
    const std::vector<Subscription> copy = format->second;
    for (const Subscription& subscription : copy)
        subscription.callback(path, value);
}

void veyraClientSubscriptionEngine::dumpListing(const PathMap& paths)
{
    for (const auto& path : paths) {
        VCLIENT_INFO("\t PATH: " + path.first);
        for (const auto& format : path.second)
            for (const Subscription& subscription : format.second)
                VCLIENT_INFO("\t\t " + std::string(ValueFormatName(format.first)) + ", Handle=" + subscription.handle +
                             ", Callback=" + std::to_string(reinterpret_cast<std::uintptr_t>(&subscription.callback)));
    }
}

bool veyraClientSubscriptionEngine::DumpGuid(const std::string& guid)
{
    VCLIENT_INFO("Subscription List for GUID: " + guid);
    if (auto device = subscriptions.find(guid); device != subscriptions.end())
        dumpListing(device->second);
    return true;
}

bool veyraClientSubscriptionEngine::DumpAll()
{
    VCLIENT_INFO("Subscription List...");
    for (const auto& device : subscriptions) {
        VCLIENT_INFO("GUID: " + device.first);
        dumpListing(device.second);
    }
    return true;
}

std::size_t veyraClientSubscriptionEngine::CountSubscriptions(const std::string& guid) const
{
    std::size_t count = 0;
    if (auto device = subscriptions.find(guid); device != subscriptions.end())
        for (const auto& path : device->second)
            for (const auto& format : path.second)
                count += format.second.size();
    return count;
}

} // namespace Veyra
