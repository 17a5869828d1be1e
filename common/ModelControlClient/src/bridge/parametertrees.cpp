/*
 * Builds the trees sent to devices and turns the trees received from them into full paths and
 * text. FullPath and ValueText are the common ground: the filter on pushed values, the error
 * search and the mirror's lookups all compare paths in the form FullPath gives. FilterPublished
 * reduces a pushed tree to a sorted list of followed values, each written by PublishedText.
 * PolledLeftOut works on plain path lists and decides which polled paths a folder subscription
 * should not deliver. Everything works on its arguments alone, and the only shared data are
 * constant tables.
 */
#include "bridge/parametertrees.h"

#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"

#include <json/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace Veyra {

Quenta::ObjectParamContainer ParameterTrees::RequestTree(const ParameterRequests& requests)
{
    Quenta::ContainerFormatValue values;
    for (const auto& request : requests) {
        std::string name = request.path;
        // Every leading "/" goes, so "//a/b" becomes "a/b". A path of slashes only becomes empty,
        // because find_first_not_of then returns npos and the erase takes the whole string.
        name.erase(0, name.find_first_not_of('/'));
        values.AddContainer(name, request.value, request.formatName.c_str(), false, false);
    }
    Quenta::ObjectParamContainer tree;
    tree.AddContainers("/", values);
    return tree;
}

Quenta::ObjectParamContainer ParameterTrees::ValueTree(const std::string& path, const std::string& value,
                                                       const char* formatName)
{
    std::string name = path;
    name.erase(0, name.find_first_not_of('/'));
    Quenta::ContainerFormatValue values;
    values.AddContainer(name, value, formatName, false, false);
    Quenta::ObjectParamContainer tree;
    tree.AddContainers("/", values);
    return tree;
}

std::string ParameterTrees::ValueText(const Json::Value& value)
{
    // Null gives empty text, the same as an empty string, so a caller that must tell them apart
    // has to test for null first, as the mirror does.
    if (value.isNull())
        return {};
    // Infinities and NaN do not take this branch and are left to asString below.
    if (value.type() == Json::realValue && std::isfinite(value.asDouble())) {
        // What asString gives ("%.17g", a whole number with ".0"), without printf: every meter
        // value of every publication passes here.
        char text[40];
        // Seventeen significant digits with sign, point and exponent take at most 24 characters,
        // so the buffer cannot overflow and the error code needs no check.
        const auto written = std::to_chars(text, text + sizeof text, value.asDouble(), std::chars_format::general, 17);
        std::string out(text, written.ptr);
        // 3.0 is written as "3" and becomes "3.0"; 2.5 already has its point, and 1e+20 its
        // exponent, so both stay as they are.
        if (out.find_first_of(".e") == std::string::npos)
            out += ".0";
        return out;
    }
    if (value.isString() || value.isBool() || value.isIntegral() || value.isDouble())
        return value.asString();
    // Only arrays and objects get here. The empty indentation keeps their JSON on one line.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string ParameterTrees::FullPath(const std::string& objectPath, const std::string& name)
{
    // The root object adds nothing of its own, so "/" with "name" gives "/name" and not "//name".
    // "Audio" with "Gain" gives "/Audio/Gain", the same as "/Audio" does.
    const std::string object = objectPath == "/" ? std::string() : objectPath;
    const std::string prefix = object.size() > 1 && object.front() != '/' ? "/" : "";
    return prefix + object + "/" + name;
}

std::string ParameterTrees::PublishedText(const Json::Value& value, const std::string& format)
{
    // A fraction's shortest exact text reads back as itself whatever the format: the common
    // case of a meter value, taken without the typed round trip below.
    if (value.type() == Json::realValue) {
        const double number = value.asDouble();
        // 2.5 differs from its truncated value 2 and returns here; 3.0 does not and goes on to be
        // typed by its format. Infinities go on too, as truncating them proves nothing.
        if (std::isfinite(number) && std::trunc(number) != number)
            return ValueText(value);
    }
    // What the value becomes once its text is typed by the format (a whole double "3.0" of a
    // numeric format is the integer 3), as text.
    const Quenta::FormatValuePair typed(format, ValueText(value), false);
    return ValueText(typed.value);
}

PublishedValues ParameterTrees::FilterPublished(const Quenta::ObjectParamContainer& tree)
{
    // Looked for as a part of the object path. With its closing "/" the entry matches
    // "/Audio/User/PEQ/1" but not an object named exactly "/Audio/User/PEQ".
    static const std::array<const char*, 1> excludedObjects{"/Audio/User/PEQ/"};
    static const std::array<const char*, 2> gainAndDelay{"/Audio/User/Gain", "/Audio/User/Delay"};
    static const std::array<const char*, 2> keptValues{"/Audio/User/Delay/Enable",
                                                       "/Audio/User/Delay/Actual Ambient TempC"};
    const auto contains = [](const std::string& key, const auto& list) {
        for (const char* entry : list)
            if (key.find(entry) != std::string::npos)
                return true;
        return false;
    };
    PublishedValues output;
    output.objects.reserve(tree.objects.size());
    for (const auto& [objectPath, sets] : tree.objects) {
        // Objects may come without their leading "/"; it is added first because the lists above
        // are written with it.
        std::string key = objectPath.size() >= 2 && objectPath.front() != '/' ? "/" + objectPath : objectPath;
        if (contains(key, excludedObjects))
            continue;
        const bool filtered = contains(key, gainAndDelay);
        PublishedValues::Object passed;
        // Counts names, not pairs, so it is only a reserve hint; a name with several pairs lets
        // the vector grow.
        std::size_t count = 0;
        for (const auto& set : sets)
            count += set.parameters.size();
        passed.values.reserve(count);
        for (const auto& set : sets)
            for (const auto& [name, pairs] : set.parameters) {
                if (filtered) {
                    // Gain and delay objects were found by a partial match, but the values kept
                    // from them must match in full: "/Audio/User/Delay/Enable" passes, while every
                    // value under "/Audio/User/Gain" is dropped.
                    const std::string path = FullPath(objectPath, name);
                    bool kept = false;
                    for (const char* value : keptValues)
                        kept = kept || path == value;
                    if (!kept)
                        continue;
                }
                for (const auto& pair : pairs)
                    passed.values.push_back({name, pair.format, PublishedText(pair.value, pair.format)});
            }
        // An object whose values were all filtered out is not handed on at all.
        if (passed.values.empty())
            continue;
        // In name order, as one object's values of a tree are (the sets' entries of one name in
        // their order).
        if (sets.size() > 1)
            std::stable_sort(passed.values.begin(), passed.values.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; });
        passed.path = std::move(key);
        output.objects.push_back(std::move(passed));
    }
    // In path order, as a tree's objects are; paths written with and without their leading "/"
    // stay apart, in the order they came.
    const auto byPath = [](const auto& a, const auto& b) { return a.path < b.path; };
    // Adding the leading "/" can break the order: "/Z" sorts before "Audio", but after "/Audio".
    // The check spares the sort in the usual case, and the stable sort keeps objects of equal path
    // in their order of arrival.
    if (!std::is_sorted(output.objects.begin(), output.objects.end(), byPath))
        std::stable_sort(output.objects.begin(), output.objects.end(), byPath);
    return output;
}

Quenta::ObjectParamContainer ParameterTrees::OfFormat(const Quenta::ObjectParamContainer& tree, std::uint32_t code)
{
    Quenta::ObjectParamContainer kept;
    for (const auto& [objectPath, sets] : tree.objects)
        for (const auto& set : sets) {
            Quenta::ContainerFormatValue passed;
            // The set's object flag is copied along, so a kept set differs from its source only in
            // the pairs left out.
            passed.SetObject(set.IsObject());
            for (const auto& [name, pairs] : set.parameters)
                for (const auto& pair : pairs)
                    if (ParseValueFormat(pair.format.empty() ? std::string("string") : pair.format) == code)
                        passed.parameters[name].push_back(pair);
            // The object's entry is created only here, so an object with no pair of the format
            // leaves no empty entry behind.
            if (!passed.parameters.empty())
                kept.objects[objectPath].push_back(std::move(passed));
        }
    return kept;
}

bool ParameterTrees::IsMatchedSubscribedPath(const std::string& path)
{
    static const std::array<const char*, 4> followed{"/configuration/device/name", "/configuration/device/location",
                                                     "/Presets/Version", "/configuration/device/container"};
    // Whole paths are compared, leading "/" included, so the path must be in the form FullPath
    // gives.
    for (const char* entry : followed)
        if (path == entry) {
            VCLIENT_INFO("This path is MatchedSubscribed: " + path);
            return true;
        }
    return false;
}

std::string ParameterTrees::FirstError(const Quenta::ObjectParamContainer& tree)
{
    std::string first;
    // ForEachPair cannot be stopped early, so the walk goes on after a hit. The text kept is never
    // empty because of its ": ", which makes first.empty() a sound test for "none yet".
    ForEachPair(tree, [&](const std::string& path, const Quenta::FormatValuePair& pair) {
        if (first.empty() && !pair.error.empty())
            first = path + ": " + pair.error;
    });
    return first;
}

namespace {

// Whether a subscription of the folder takes in the path below it.
bool TakesIn(const std::string& folder, const std::string& path)
{
    // The root takes in everything except itself and the empty path.
    if (folder.empty() || folder == "/")
        return !path.empty() && path != "/";
    // A closing "/" is left out of the length, so "/Audio/" and "/Audio" are the same folder.
    const std::size_t length = folder.back() == '/' ? folder.size() - 1 : folder.size();
    // The character after the folder must be "/" and something must follow it: "/Audio" takes in
    // "/Audio/Gain", but not "/AudioX/Gain", "/Audio" or "/Audio/".
    return path.size() > length + 1 && path.compare(0, length, folder, 0, length) == 0 && path[length] == '/';
}

} // namespace

ParameterRequests ParameterTrees::PolledLeftOut(const ParameterRequests& subscribed,
                                                const std::vector<std::string>& polled, const ParameterRequests& named)
{
    ParameterRequests left;
    for (const std::string& path : polled) {
        // The order of `subscribed` matters: the first folder that takes the path in, not the
        // closest one, gives the format.
        const auto folder =
            std::find_if(subscribed.begin(), subscribed.end(),
                         [&path](const ParameterRequest& request) { return TakesIn(request.path, path); });
        if (folder == subscribed.end())
            continue;
        const auto own = [&path](const ParameterRequest& request) { return request.path == path; };
        // With "/" subscribed and "/a/b" polled, "/a/b" is left out, unless either list also holds
        // "/a/b" itself.
        if (std::any_of(named.begin(), named.end(), own) || std::any_of(subscribed.begin(), subscribed.end(), own))
            continue;
        // A path polled twice is listed once.
        if (std::none_of(left.begin(), left.end(), own))
            left.push_back({folder->formatName, std::string(), path});
    }
    return left;
}

} // namespace Veyra
