#include "subscriptions/veyraclientsubscriptionengine.h"

#include "client/valuetext.h"
#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"

#include "veyra/parameters/parameterbase.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace Veyra {

namespace {

// What follows the path's last '/': the name of the parameter a path ends in.
std::string LeafOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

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
    const auto device = subscriptions.find(guid);
    const bool newPath = device == subscriptions.end() || !device->second.contains(path);
    std::uint32_t placed = 0;
    for (std::uint32_t bit : order) {
        if (mask & bit) {
            subscriptions[guid][path][bit].push_back(Subscription{handle, callback});
            placed |= bit;
        }
    }
    if (placed != 0) {
        handlesByGuid[guid][handle].emplace_back(path, placed);
        if (newPath)
            ++leavesByGuid[guid][LeafOf(path)];
    }
    return true;
}

bool veyraClientSubscriptionEngine::Unsubscribe(const std::string& guid, const std::string& handle)
{
    auto device = subscriptions.find(guid);
    if (device == subscriptions.end())
        return false;
    const auto handles = handlesByGuid.find(guid);
    if (handles == handlesByGuid.end())
        return false;
    const auto places = handles->second.find(handle);
    if (places == handles->second.end())
        return false;
    bool removed = false;
    PathMap& paths = device->second;
    for (const auto& [pathName, bits] : places->second) {
        const auto path = paths.find(pathName);
        if (path == paths.end())
            continue;
        FormatMap& formats = path->second;
        for (auto format = formats.begin(); format != formats.end();) {
            if ((format->first & bits) == 0) {
                ++format;
                continue;
            }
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
            forgetLeaf(guid, path->first);
            paths.erase(path);
        }
    }
    handles->second.erase(places);
    if (handles->second.empty())
        handlesByGuid.erase(handles);
    if (paths.empty())
        eraseDevice(device);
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
    handlesByGuid.erase(guid);
    eraseDevice(device);
}

void veyraClientSubscriptionEngine::eraseDevice(std::unordered_map<std::string, PathMap>::iterator device)
{
    if (lastPaths == &device->second) {
        lastPaths = nullptr;
        lastLeaves = nullptr;
        lastGuid.clear();
    }
    leavesByGuid.erase(device->first);
    subscriptions.erase(device);
}

void veyraClientSubscriptionEngine::forgetLeaf(const std::string& guid, const std::string& path)
{
    const auto leaves = leavesByGuid.find(guid);
    if (leaves == leavesByGuid.end())
        return;
    const auto leaf = leaves->second.find(LeafOf(path));
    if (leaf != leaves->second.end() && --leaf->second == 0)
        leaves->second.erase(leaf);
}

veyraClientSubscriptionEngine::PathMap* veyraClientSubscriptionEngine::pathsOf(const std::string& guid)
{
    if (lastPaths && guid == lastGuid)
        return lastPaths;
    const auto device = subscriptions.find(guid);
    if (device == subscriptions.end())
        return nullptr;
    lastGuid = guid;
    lastPaths = &device->second;
    lastLeaves = &leavesByGuid[guid];
    return lastPaths;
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
    PathMap* paths = parameter ? pathsOf(guid) : nullptr;
    if (!paths)
        return;
    // A name with a '/' of its own ends no path in one segment: those are always looked up.
    if (const std::string name = parameter->getName();
        name.find('/') == std::string::npos && !lastLeaves->contains(name))
        return;
    const std::string path = parameter->getPath();
    const auto entry = paths->find(path);
    if (entry == paths->end())
        return;
    // The format entries are walked while callbacks run: a callback may add subscriptions (also
    // to this path, which may rehash the format map), so the codes are taken first and each list
    // is copied before its callbacks run; after the first callback the entries are looked up
    // again.
    std::uint32_t codes[8];
    std::vector<std::uint32_t> moreCodes;
    std::size_t codeCount = 0;
    for (const auto& format : entry->second) {
        if (codeCount < std::size(codes))
            codes[codeCount] = format.first;
        else
            moreCodes.push_back(format.first);
        ++codeCount;
    }
    const FormatMap* formats = &entry->second;
    for (std::size_t n = 0; n < codeCount; ++n) {
        const std::uint32_t code = n < std::size(codes) ? codes[n] : moreCodes[n - std::size(codes)];
        if (n > 0) {
            PathMap* again = pathsOf(guid);
            const auto formatsAgain = again ? again->find(path) : PathMap::iterator();
            if (!again || formatsAgain == again->end())
                return;
            formats = &formatsAgain->second;
        }
        const auto format = formats->find(code);
        if (format == formats->end())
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

std::uint32_t veyraClientSubscriptionEngine::SubscribedFormats(const std::string& guid, const std::string& path) const
{
    const auto device = subscriptions.find(guid);
    if (device == subscriptions.end())
        return 0;
    const auto entry = device->second.find(path);
    if (entry == device->second.end())
        return 0;
    std::uint32_t mask = 0;
    for (const auto& [code, list] : entry->second)
        if (!list.empty())
            mask |= code;
    return mask;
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
