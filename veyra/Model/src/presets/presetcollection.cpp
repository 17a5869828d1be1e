#include "presets/presetcollection.h"

#include "presets/presetinterfaces.h"
#include "presets/presetjson.h"
#include "presets/presetstorage.h"
#include "values/base64.h"
#include "values/hash.h"

#include <array>
#include <set>
#include <vector>

namespace Veyra {

namespace {

const std::string SceneType = "Scene";
const std::string LocalType = "Local";
const std::string SystemType = "System";
const std::string SpeakerType = "Speaker";

bool isCollectionType(const std::string& type)
{
    return type == SceneType || type == LocalType || type == SystemType || type == SpeakerType;
}

// An escaped collection ("{\"collection\"...") read as if it were not escaped.
std::string unescapeQuotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

Json::Value typeNames(std::uint32_t mask, bool requestOrder, bool speakerProtected)
{
    Json::Value list(Json::arrayValue);
    if (mask == 1023) {
        list.append("all");
        return list;
    }
    const std::array<std::pair<std::uint32_t, const char*>, 3> answerOrder{{
        {PresetCollection::LocalBit, "Local"},
        {PresetCollection::SceneBit, "Scene"},
        {PresetCollection::SystemBit, "System"},
    }};
    const std::array<std::pair<std::uint32_t, const char*>, 3> requestOrderList{{
        {PresetCollection::SceneBit, "Scene"},
        {PresetCollection::LocalBit, "Local"},
        {PresetCollection::SystemBit, "System"},
    }};
    for (const auto& [bit, text] : requestOrder ? requestOrderList : answerOrder)
        if (mask & bit)
            list.append(text);
    if ((mask & PresetCollection::SpeakerBit) && !speakerProtected)
        list.append("Speaker");
    return list;
}

Json::Value metadataNames(std::uint32_t mask)
{
    Json::Value list(Json::arrayValue);
    if (mask == PresetCollection::AllMetadata) {
        list.append("all");
        return list;
    }
    if (mask & PresetCollection::NameBit)
        list.append("name");
    if (mask & PresetCollection::TextBit)
        list.append("text");
    if (mask & PresetCollection::TimeBit)
        list.append("modified time");
    if (mask & PresetCollection::ChecksumBit)
        list.append("checksum");
    return list;
}

} // namespace

PresetCollection::PresetCollection(IPresetStorage* storage, bool speakerProtected)
    : storage(storage),
      speakerProtected(speakerProtected)
{}

std::string PresetCollection::checksum(const std::string& text)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() + 4);
    const auto length = static_cast<std::uint32_t>(text.size());
    bytes.push_back(static_cast<unsigned char>(length >> 24));
    bytes.push_back(static_cast<unsigned char>(length >> 16));
    bytes.push_back(static_cast<unsigned char>(length >> 8));
    bytes.push_back(static_cast<unsigned char>(length));
    bytes.insert(bytes.end(), text.begin(), text.end());
    const std::array<unsigned char, 16> digest = Hashmd5::digest(bytes.data(), bytes.size());
    std::string encoded(base64EncodedSize(digest.size(), 0), '\0');
    std::size_t size = digest.size();
    base64Encode(encoded.data(), digest.data(), size, 0);
    encoded.resize(size);
    return encoded;
}

bool PresetCollection::parse(const std::string& text, const std::string& expectedVersion)
{
    if (text.size() > MaxCollectionTextSize)
        return false;
    Json::Value root;
    // The text as it is first: a name holding an escaped quote must survive. Only a text that
    // does not parse is tried again with its escaped quotes unescaped.
    if (!parsePresetJson(text, root) && !parsePresetJson(unescapeQuotes(text), root))
        return false;
    if (!root.isObject() || !root.isMember("collection"))
        return false;
    const Json::Value& kind = root["collection"];
    if (!kind.isString())
        return false;
    if (kind.asString() == "complete")
        complete = true;
    else if (kind.asString() == "partial")
        complete = false;
    else
        return false;
    if (root.isMember("version") && !expectedVersion.empty()) {
        const Json::Value& given = root["version"];
        if (!given.isString() || given.asString().empty() || given.asString() != expectedVersion)
            return false;
    }
    version = expectedVersion;
    if (complete) {
        const Json::Value& list = root["types"];
        if (!root.isMember("types") || !list.isArray() || list.empty())
            return false;
        for (const Json::Value& element : list) {
            if (!element.isString())
                return false;
            const std::string name = element.asString();
            if (name == "Local")
                types |= LocalBit;
            else if (name == "Scene")
                types |= SceneBit;
            else if (name == "System")
                types |= SystemBit;
            else if (name == "Speaker") {
                if (!speakerProtected)
                    types |= SpeakerBit;
            } else if (name == "all") {
                types |= AllTypes;
                if (speakerProtected)
                    types &= ~SpeakerBit;
            } else {
                return false;
            }
        }
    }
    if (root.isMember("metadata")) {
        const Json::Value& list = root["metadata"];
        if (!list.isArray() || list.empty())
            return false;
        for (const Json::Value& element : list) {
            if (!element.isString())
                return false;
            const std::string name = element.asString();
            if (name == "name")
                metadata |= NameBit;
            else if (name == "text")
                metadata |= TextBit;
            else if (name == "modified time")
                metadata |= TimeBit;
            else if (name == "checksum")
                metadata |= ChecksumBit;
            else if (name == "all")
                metadata |= AllMetadata;
            else
                return false;
        }
    }
    if (root.isMember("presets"))
        return parsePresets(root["presets"]);
    return true;
}

bool PresetCollection::parsePresets(const Json::Value& list)
{
    if (!list.isArray() || list.size() > MaxCollectionPresets)
        return false;
    for (const Json::Value& element : list) {
        if (!element.isObject() || element.empty())
            return false;
        const Json::Value& name = element["name"];
        if (!name.isString() || name.asString().empty() || !isSafePresetName(name.asString()))
            return false;
        const Json::Value& type = element["type"];
        if (!type.isString() || !isCollectionType(type.asString()))
            return false;
        PresetKey key{type.asString(), std::string(), name.asString()};
        if (key.type == SceneType) {
            const Json::Value& group = element["group"];
            if (!group.isString() || group.asString().empty() || !isSafePresetName(group.asString()))
                return false;
            key.group = group.asString();
        }
        PresetEntry entry;
        if (element.isMember("text")) {
            if (!element["text"].isObject())
                return false;
            entry.text = element["text"];
        }
        if (element.isMember("checksum")) {
            const Json::Value& sum = element["checksum"];
            if (!sum.isString() || sum.asString().empty())
                return false;
            entry.checksum = sum.asString();
        }
        if (speakerProtected && key.type == SpeakerType)
            continue;
        if (!entries.emplace(std::move(key), std::move(entry)).second)
            return false;
    }
    return true;
}

bool PresetCollection::fill()
{
    if (complete) {
        const std::array<std::pair<std::uint32_t, const std::string*>, 4> order{{
            {SceneBit, &SceneType},
            {LocalBit, &LocalType},
            {SystemBit, &SystemType},
            {SpeakerBit, &SpeakerType},
        }};
        for (const auto& [bit, type] : order) {
            if (!(types & bit) || (bit == SpeakerBit && speakerProtected))
                continue;
            if (!collectType(*type))
                return false;
        }
        return true;
    }
    for (auto& [key, entry] : entries) {
        if (speakerProtected && key.type == SpeakerType)
            continue;
        if (!loadEntry(key, entry))
            return false;
    }
    return true;
}

bool PresetCollection::collectType(const std::string& type)
{
    if (!storage)
        return false;
    std::vector<std::string> groups;
    if (type == SceneType) {
        if (!storage->list(SceneType, std::string(), groups, true))
            return true;
    } else {
        groups.emplace_back();
    }
    for (const std::string& group : groups) {
        std::vector<std::string> names;
        if (!storage->list(type, group, names, false)) {
            if (type == SceneType)
                return false;
            return true;
        }
        for (const std::string& name : names) {
            if (entries.size() >= MaxCollectionPresets)
                return false;
            PresetKey key{type, group, name};
            PresetEntry entry;
            if (!loadEntry(key, entry))
                return false;
            if (!entries.emplace(std::move(key), std::move(entry)).second)
                return false;
        }
    }
    return true;
}

bool PresetCollection::loadEntry(const PresetKey& key, PresetEntry& entry)
{
    if (!storage)
        return false;
    entry.modifiedTime = 0;
    if (!(metadata & (TextBit | ChecksumBit)))
        return true;
    std::string stored;
    const bool loaded = storage->load(key.type, key.group, key.name, stored);
    if (metadata & TextBit) {
        if (!parsePresetJson(stored, entry.text))
            return false;
    } else {
        entry.text = Json::Value(Json::objectValue);
    }
    entry.checksum = (metadata & ChecksumBit) ? checksum(stored) : std::string();
    return loaded;
}

bool PresetCollection::writeAnswer(std::string& answerOut) const
{
    Json::Value root(Json::objectValue);
    root["collection"] = complete ? "complete" : "partial";
    root["version"] = version;
    if (complete)
        root["types"] = typeNames(types, false, speakerProtected);
    root["metadata"] = metadataNames(metadata);
    Json::Value list(Json::arrayValue);
    for (const auto& [key, entry] : entries) {
        if (speakerProtected && key.type == SpeakerType)
            continue;
        Json::Value element(Json::objectValue);
        element["name"] = key.name;
        element["type"] = key.type;
        if (key.type == SceneType)
            element["group"] = key.group;
        if (metadata & ChecksumBit)
            element["checksum"] = entry.checksum;
        if (metadata & TimeBit)
            element["modified time"] = static_cast<Json::UInt64>(entry.modifiedTime);
        if (metadata & TextBit)
            element["text"] = entry.text;
        list.append(std::move(element));
    }
    root["presets"] = std::move(list);
    answerOut = writePresetJson(root);
    return true;
}

bool PresetCollection::removeAll(const std::string& type, const std::string& group)
{
    if (!storage)
        return false;
    std::vector<std::string> names;
    if (!storage->list(type, group, names, false))
        return true;
    for (const std::string& name : names)
        if (!storage->remove(type, group, name))
            return false;
    return true;
}

bool PresetCollection::applyToStorage()
{
    if (!storage)
        return false;
    for (const auto& [key, entry] : entries)
        if (key.name.empty() || (key.type == SceneType && key.group.empty()))
            return false;
    if (complete) {
        if (types & SceneBit) {
            std::vector<std::string> groups;
            if (storage->list(SceneType, std::string(), groups, true))
                for (const std::string& group : groups)
                    if (!removeAll(SceneType, group))
                        return false;
        }
        if ((types & LocalBit) && !removeAll(LocalType, std::string()))
            return false;
        if ((types & SystemBit) && !removeAll(SystemType, std::string()))
            return false;
        if ((types & SpeakerBit) && !speakerProtected && !removeAll(SpeakerType, std::string()))
            return false;
    }
    for (const auto& [key, entry] : entries) {
        if (speakerProtected && key.type == SpeakerType)
            continue;
        if (!storage->save(key.type, key.group, key.name, writePresetJson(entry.text)))
            return false;
    }
    return true;
}

// ---- client side ----

bool PresetCollection::writeJson(std::unique_ptr<PresetCollection>& holder, std::string& requestOut, int kind,
                                 std::uint32_t typeMask, const std::list<PresetKey>& keys)
{
    Json::Value root(Json::objectValue);
    Json::Value metadataList(Json::arrayValue);
    const auto names = [&](std::initializer_list<const char*> list) {
        for (const char* name : list)
            metadataList.append(name);
    };
    bool heldPresets = false;
    switch (kind) {
    case 1:
        root["collection"] = "complete";
        names({"name", "modified time"});
        break;
    case 2:
        root["collection"] = "complete";
        names({"name", "checksum"});
        break;
    case 3:
        root["collection"] = "complete";
        names({"name", "text"});
        heldPresets = true;
        break;
    case 4:
        root["collection"] = "complete";
        names({"all"});
        break;
    case 5:
        root["collection"] = "partial";
        names({"name", "text"});
        heldPresets = true;
        break;
    case 6:
        root["collection"] = "partial";
        names({"all"});
        break;
    default:
        return false;
    }
    if (heldPresets && !holder)
        return false;
    root["metadata"] = std::move(metadataList);
    root["types"] = typeNames(typeMask, true, false);
    Json::Value list(Json::arrayValue);
    if (heldPresets) {
        for (const auto& [key, entry] : holder->entries) {
            Json::Value element(Json::objectValue);
            element["name"] = key.name;
            element["type"] = key.type;
            element["group"] = key.group;
            element["text"] = entry.text;
            list.append(std::move(element));
        }
    } else if (kind == 6) {
        for (const PresetKey& key : keys) {
            Json::Value element(Json::objectValue);
            element["name"] = key.name;
            element["type"] = key.type;
            if (key.type == SceneType)
                element["group"] = key.group;
            list.append(std::move(element));
        }
    }
    if (!list.empty())
        root["presets"] = std::move(list);
    requestOut = writePresetJson(root);
    return true;
}

bool PresetCollection::exchange(std::unique_ptr<PresetCollection>& holder, IPresetCommands* commands, int kind,
                                std::uint32_t typeMask, std::string& versionOut, const std::list<PresetKey>& keys,
                                const GlobalAddress& caller)
{
    if (!commands)
        return false;
    std::string request;
    if (!writeJson(holder, request, kind, typeMask, keys))
        return false;
    if (kind == 3 || kind == 5)
        return commands->receivePresets(request, std::string(), versionOut, caller);
    std::string answer;
    if (!commands->sendPresets(request, std::string(), answer, caller))
        return false;
    holder = std::make_unique<PresetCollection>(nullptr, false);
    return holder->parse(answer, std::string());
}

bool PresetCollection::parseJson(std::unique_ptr<PresetCollection>& holder, const std::string& text)
{
    holder = std::make_unique<PresetCollection>(nullptr, false);
    return holder->parse(text, std::string());
}

bool PresetCollection::getEntries(std::unique_ptr<PresetCollection>& holder, const PresetEntries*& entriesOut)
{
    if (!holder) {
        entriesOut = nullptr;
        return false;
    }
    entriesOut = &holder->entries;
    return true;
}

bool PresetCollection::diff(std::unique_ptr<PresetCollection>& a, std::unique_ptr<PresetCollection>& b,
                            std::list<PresetKey>& onlyInA, std::list<PresetKey>& onlyInB, std::list<PresetKey>& changed)
{
    if (!a || !b)
        return false;
    for (const auto& [key, entry] : a->entries) {
        const auto other = b->entries.find(key);
        if (other == b->entries.end()) {
            onlyInA.push_back(key);
            continue;
        }
        const bool same =
            !entry.checksum.empty() && !other->second.checksum.empty() && entry.checksum == other->second.checksum;
        if (!same)
            changed.push_back(key);
    }
    for (const auto& [key, entry] : b->entries)
        if (!a->entries.count(key))
            onlyInB.push_back(key);
    return true;
}

} // namespace Veyra
