#include "subscriptions/veyraclientsubscriptionengine.h"

#include "client/valuetext.h"
#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"

#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace Veyra {

namespace {

// The format codes a subscription can be in, by their place in a path's lists.
constexpr std::uint32_t FormatOrder[] = {ValueFormat::Number, ValueFormat::String, ValueFormat::Norm,
                                         ValueFormat::Variant};

// The place of a format code in a path's lists; -1 for a code that is none of them.
int PlaceOf(std::uint32_t code)
{
    for (std::size_t i = 0; i < std::size(FormatOrder); ++i)
        if (FormatOrder[i] == code)
            return static_cast<int>(i);
    return -1;
}

bool NoSubscriber(const std::array<std::vector<veyraClientSubscriptionEngine::Subscription>, 4>& lists)
{
    return std::all_of(lists.begin(), lists.end(), [](const auto& list) { return list.empty(); });
}

// What follows the text's last '/' (the whole text without one).
std::string_view LeafOf(std::string_view text)
{
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// The segment before a path's last one: between its last two '/', or from its start to its only
// one ("" for "/Name"); "" for a path without '/', which no parameter's path is.
std::string_view OwnerSegmentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : LeafOf(std::string_view(path).substr(0, slash));
}

// A device whose paths end in one name under more owners than this builds the path of such a
// change instead of searching the owners.
constexpr std::size_t MostOwnersSearched = 32;

// The segment a parameter's path has before its name, read off its owner as ModelObject::appendPath
// and ParameterBase::getPath put the path together: the main object (id 1) and a parameter without
// owner put "/" alone before the name ("/Name"), any other object its path, which ends in '/' and
// its instance name (whose own last segment is the one, should it hold a '/').
std::string_view OwnerSegmentOf(const ParameterBase& parameter)
{
    const ModelObject* owner = parameter.getOwner();
    if (!owner || owner->getObjectId() == 1)
        return {};
    return LeafOf(owner->getInstanceName());
}

} // namespace

veyraClientSubscriptionEngine::~veyraClientSubscriptionEngine()
{
    while (!devices.empty())
        RemoveGuid(devices.begin()->first);
    meterSubscribedPaths.clear();
    sensorSubscribedPaths.clear();
}

bool veyraClientSubscriptionEngine::Subscribe(const std::string& guid, const std::string& handle,
                                              const std::string& path, std::uint32_t mask, const Callback& callback)
{
    return Subscribe(guid, handle, path, mask, std::make_shared<const Callback>(callback));
}

bool veyraClientSubscriptionEngine::Subscribe(const std::string& guid, const std::string& handle,
                                              const std::string& path, std::uint32_t mask,
                                              std::shared_ptr<const Callback> callback)
{
    std::uint32_t placed = 0;
    for (std::uint32_t bit : FormatOrder)
        placed |= mask & bit;
    // A mask of no known bit leaves no trace.
    if (placed == 0)
        return true;
    Device& device = deviceFor(guid);
    const auto [entry, newPath] = device.paths.try_emplace(path);
    for (std::size_t i = 0; i < std::size(FormatOrder); ++i)
        if (placed & FormatOrder[i])
            entry->second[i].push_back(Subscription{handle, callback});
    device.handles[handle].emplace_back(path, placed);
    if (newPath)
        countLeaf(device, path);
    return true;
}

bool veyraClientSubscriptionEngine::Unsubscribe(const std::string& guid, const std::string& handle)
{
    const auto device = devices.find(guid);
    if (device == devices.end())
        return false;
    const bool removed = removeHandle(device->second, polledSetsOf(guid), handle);
    if (device->second.paths.empty())
        eraseDevice(device);
    return removed;
}

bool veyraClientSubscriptionEngine::Unsubscribe(const std::string& guid, const std::vector<std::string>& handles,
                                                std::vector<std::string>* missing)
{
    const auto device = devices.find(guid);
    if (device == devices.end()) {
        if (missing)
            missing->insert(missing->end(), handles.begin(), handles.end());
        return handles.empty();
    }
    const PolledSets polled = polledSetsOf(guid);
    bool all = true;
    for (const std::string& handle : handles) {
        // A device left without paths on the way removes nothing more, as one that is gone.
        if (!removeHandle(device->second, polled, handle)) {
            all = false;
            if (missing)
                missing->push_back(handle);
        }
    }
    if (device->second.paths.empty())
        eraseDevice(device);
    return all;
}

bool veyraClientSubscriptionEngine::removeHandle(Device& entries, const PolledSets& polled, const std::string& handle)
{
    const auto places = entries.handles.find(handle);
    if (places == entries.handles.end())
        return false;
    bool removed = false;
    PathMap& paths = entries.paths;
    for (const auto& [pathName, bits] : places->second) {
        const auto path = paths.find(pathName);
        if (path == paths.end())
            continue;
        FormatLists& formats = path->second;
        for (std::size_t i = 0; i < std::size(FormatOrder); ++i) {
            if ((FormatOrder[i] & bits) == 0)
                continue;
            std::vector<Subscription>& list = formats[i];
            const auto kept = std::remove_if(list.begin(), list.end(),
                                             [&](const Subscription& entry) { return entry.handle == handle; });
            removed = removed || kept != list.end();
            list.erase(kept, list.end());
        }
        if (NoSubscriber(formats)) {
            forgetPolledPath(polled, path->first);
            forgetLeaf(entries, path->first);
            paths.erase(path);
        }
    }
    entries.handles.erase(places);
    return removed;
}

void veyraClientSubscriptionEngine::RemoveGuid(const std::string& guid)
{
    const auto device = devices.find(guid);
    if (device == devices.end())
        return;
    for (const auto& path : device->second.paths)
        forgetPolledPath(guid, path.first);
    eraseDevice(device);
}

void veyraClientSubscriptionEngine::eraseDevice(Devices::iterator device)
{
    if (lastDevice == &device->second) {
        lastDevice = nullptr;
        lastGuid.clear();
    }
    devices.erase(device);
}

void veyraClientSubscriptionEngine::countLeaf(Device& device, const std::string& path)
{
    const std::string_view leaf = LeafOf(path);
    auto counted = device.leaves.find(leaf);
    if (counted == device.leaves.end())
        counted = device.leaves.emplace(std::string(leaf), LeafPaths{}).first;
    counted->second.owners.push_back(TextHash{}(OwnerSegmentOf(path)));
}

void veyraClientSubscriptionEngine::forgetLeaf(Device& device, const std::string& path)
{
    const auto leaf = device.leaves.find(LeafOf(path));
    if (leaf == device.leaves.end())
        return;
    std::vector<std::size_t>& owners = leaf->second.owners;
    const auto owner = std::find(owners.begin(), owners.end(), TextHash{}(OwnerSegmentOf(path)));
    if (owner != owners.end()) {
        *owner = owners.back();
        owners.pop_back();
    }
    if (owners.empty())
        device.leaves.erase(leaf);
}

veyraClientSubscriptionEngine::PolledSets veyraClientSubscriptionEngine::polledSetsOf(const std::string& guid)
{
    PolledSets polled;
    if (const auto meters = meterSubscribedPaths.find(guid); meters != meterSubscribedPaths.end())
        polled.meters = &meters->second;
    if (const auto sensors = sensorSubscribedPaths.find(guid); sensors != sensorSubscribedPaths.end())
        polled.sensors = &sensors->second;
    return polled;
}

void veyraClientSubscriptionEngine::forgetPolledPath(const std::string& guid, const std::string& path)
{
    forgetPolledPath(polledSetsOf(guid), path);
}

void veyraClientSubscriptionEngine::forgetPolledPath(const PolledSets& polled, const std::string& path)
{
    // Most devices poll nothing: an empty set is not searched.
    if (polled.meters && !polled.meters->empty())
        polled.meters->erase(path);
    if (polled.sensors && !polled.sensors->empty())
        polled.sensors->erase(path);
}

veyraClientSubscriptionEngine::Device& veyraClientSubscriptionEngine::deviceFor(const std::string& guid)
{
    if (lastDevice && guid == lastGuid)
        return *lastDevice;
    Device& device = devices[guid];
    lastGuid = guid;
    lastDevice = &device;
    return device;
}

veyraClientSubscriptionEngine::PathMap* veyraClientSubscriptionEngine::pathsOf(const std::string& guid)
{
    if (lastDevice && guid == lastGuid)
        return &lastDevice->paths;
    const auto device = devices.find(guid);
    if (device == devices.end())
        return nullptr;
    lastGuid = guid;
    lastDevice = &device->second;
    return &lastDevice->paths;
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
    const auto meters = meterSubscribedPaths.find(guid);
    return meters != meterSubscribedPaths.end() && !meters->second.empty();
}

bool veyraClientSubscriptionEngine::HasSensorSubscriptions(const std::string& guid)
{
    const auto sensors = sensorSubscribedPaths.find(guid);
    return sensors != sensorSubscribedPaths.end() && !sensors->second.empty();
}

void veyraClientSubscriptionEngine::OnParameterChanged(const std::string& guid, ParameterBase* parameter)
{
    PathMap* paths = parameter ? pathsOf(guid) : nullptr;
    if (!paths)
        return;
    // A name with a '/' of its own ends no path in one segment: those are always looked up. Most
    // changes stop here (no subscribed path ends in their owner's name and theirs), so an own name
    // is read where it is kept, not copied.
    std::string composed;
    const std::string_view name =
        parameter->hasOwnName() ? parameter->getOwnName() : std::string_view(composed = parameter->getName());
    if (name.find('/') == std::string_view::npos) {
        const auto leaf = lastDevice->leaves.find(name);
        if (leaf == lastDevice->leaves.end())
            return;
        const std::vector<std::size_t>& owners = leaf->second.owners;
        if (owners.size() <= MostOwnersSearched &&
            std::find(owners.begin(), owners.end(), TextHash{}(OwnerSegmentOf(*parameter))) == owners.end())
            return;
    }
    const std::string path = parameter->getPath();
    const auto entry = paths->find(path);
    if (entry == paths->end())
        return;
    // The lists are walked while callbacks run: a callback may add subscriptions (also to this
    // path), so the formats to serve are taken first, each list's callbacks are taken before they
    // run, and after a list's callbacks the path is looked up again.
    const FormatLists* formats = &entry->second;
    bool served[std::size(FormatOrder)];
    for (std::size_t n = 0; n < std::size(FormatOrder); ++n)
        served[n] = !formats->at(n).empty();
    std::vector<std::shared_ptr<const Callback>> callbacks;
    for (std::size_t n = 0; n < std::size(FormatOrder); ++n) {
        if (!served[n] || formats->at(n).empty())
            continue;
        callbacks.clear();
        for (const Subscription& subscription : formats->at(n))
            callbacks.push_back(subscription.callback);
        for (const std::shared_ptr<const Callback>& callback : callbacks) {
            std::string text;
            try {
                FormatParameterValue(*parameter, FormatOrder[n], text);
            } catch (const std::exception& error) {
                // A value the model refuses to show (a write-only parameter) reaches nobody.
                VCLIENT_ERROR("Subscription value not readable, Path=" + path + ", Reason=" + error.what());
                return;
            }
            (*callback)(path, text);
        }
        PathMap* again = pathsOf(guid);
        const auto entryAgain = again ? again->find(path) : PathMap::iterator();
        if (!again || entryAgain == again->end())
            return;
        formats = &entryAgain->second;
    }
}

void veyraClientSubscriptionEngine::Publish(const std::string& guid, const std::string& path,
                                            const std::string& formatName, const std::string& value)
{
    const auto device = devices.find(guid);
    if (device == devices.end())
        return;
    const auto entry = device->second.paths.find(path);
    if (entry == device->second.paths.end())
        return;
    const int place = PlaceOf(ParseValueFormat(formatName));
    if (place < 0)
        return;
    std::vector<std::shared_ptr<const Callback>> callbacks;
    callbacks.reserve(entry->second[place].size());
    for (const Subscription& subscription : entry->second[place])
        callbacks.push_back(subscription.callback);
    for (const std::shared_ptr<const Callback>& callback : callbacks)
        (*callback)(path, value);
}

void veyraClientSubscriptionEngine::dumpListing(const PathMap& paths)
{
    for (const auto& path : paths) {
        VCLIENT_INFO("\t PATH: " + path.first);
        for (std::size_t i = 0; i < std::size(FormatOrder); ++i)
            for (const Subscription& subscription : path.second[i])
                VCLIENT_INFO(
                    "\t\t " + std::string(ValueFormatName(FormatOrder[i])) + ", Handle=" + subscription.handle +
                    ", Callback=" + std::to_string(reinterpret_cast<std::uintptr_t>(subscription.callback.get())));
    }
}

bool veyraClientSubscriptionEngine::DumpGuid(const std::string& guid)
{
    VCLIENT_INFO("Subscription List for GUID: " + guid);
    if (const auto device = devices.find(guid); device != devices.end())
        dumpListing(device->second.paths);
    return true;
}

bool veyraClientSubscriptionEngine::DumpAll()
{
    VCLIENT_INFO("Subscription List...");
    for (const auto& device : devices) {
        VCLIENT_INFO("GUID: " + device.first);
        dumpListing(device.second.paths);
    }
    return true;
}

std::uint32_t veyraClientSubscriptionEngine::SubscribedFormats(const std::string& guid, const std::string& path) const
{
    const auto device = devices.find(guid);
    if (device == devices.end())
        return 0;
    const auto entry = device->second.paths.find(path);
    if (entry == device->second.paths.end())
        return 0;
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < std::size(FormatOrder); ++i)
        if (!entry->second[i].empty())
            mask |= FormatOrder[i];
    return mask;
}

std::size_t veyraClientSubscriptionEngine::CountSubscriptions(const std::string& guid) const
{
    std::size_t count = 0;
    if (const auto device = devices.find(guid); device != devices.end())
        for (const auto& path : device->second.paths)
            for (const std::vector<Subscription>& list : path.second)
                count += list.size();
    return count;
}

} // namespace Veyra
