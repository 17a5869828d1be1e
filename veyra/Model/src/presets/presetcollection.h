#pragma once

#include <json/value.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace Veyra {

class GlobalAddress;
class IPresetCommands;
class IPresetStorage;

// A stored preset's address in a collection: type, group (only scenes have one), name; ordered
// bytewise field by field.
struct PresetKey {
    std::string type;
    std::string group;
    std::string name;

    bool operator<(const PresetKey& other) const
    {
        return std::tie(type, group, name) < std::tie(other.type, other.group, other.name);
    }
    bool operator==(const PresetKey& other) const
    {
        return type == other.type && group == other.group && name == other.name;
    }
};

// What a collection carries of one preset.
struct PresetEntry {
    std::uint64_t modifiedTime = 0;
    std::string checksum;
    Json::Value text; // the content JSON, null when the collection carries none
};

using PresetEntries = std::map<PresetKey, PresetEntry>;

// Limits on what a peer's collection may cost before it is read.
inline constexpr std::size_t MaxCollectionTextSize = 64u * 1024u * 1024u;
inline constexpr std::size_t MaxCollectionPresets = 4096;

// One preset collection: the JSON that lists presets by name, type and group with optional
// content, checksum and time, used as a request, an answer and a set of presets to store. The
// device side reads a request or a collection, fills an answer from storage or applies the
// collection to storage; the client side builds requests, exchanges them and compares answers.
// Lives for one command (device side) or in its holder (client side); one thread at a time.
class PresetCollection {
public:
    // Type bits (1 << kind) and metadata bits.
    static constexpr std::uint32_t SceneBit = 0x08;
    static constexpr std::uint32_t LocalBit = 0x10;
    static constexpr std::uint32_t SystemBit = 0x40;
    static constexpr std::uint32_t SpeakerBit = 0x80;
    static constexpr std::uint32_t AllTypes = 0x3ff;
    static constexpr std::uint32_t NameBit = 0x1;
    static constexpr std::uint32_t TextBit = 0x2;
    static constexpr std::uint32_t ChecksumBit = 0x4;
    static constexpr std::uint32_t TimeBit = 0x8;
    static constexpr std::uint32_t AllMetadata = 0xf;

    PresetCollection(IPresetStorage* storage, bool speakerProtected);

    // Reads the collection; a "version" in the text must equal a non-empty expected version.
    bool parse(const std::string& text, const std::string& expectedVersion);
    // Fills the entries from storage for an answer.
    bool fill();
    // Writes the answer; always true.
    bool writeAnswer(std::string& answerOut) const;
    // Stores a received collection (a complete one first clears the types it names).
    bool applyToStorage();

    bool collectType(const std::string& type);
    bool loadEntry(const PresetKey& key, PresetEntry& entry);
    // Removes every preset of (type, group).
    bool removeAll(const std::string& type, const std::string& group);

    // Client side. Kinds: 1 names and times, 2 names and checksums, 3 the held presets to store
    // (complete), 4 everything, 5 the held presets to store (partial), 6 the listed keys.
    static bool writeJson(std::unique_ptr<PresetCollection>& holder, std::string& requestOut, int kind,
                          std::uint32_t typeMask, const std::list<PresetKey>& keys);
    static bool exchange(std::unique_ptr<PresetCollection>& holder, IPresetCommands* commands, int kind,
                         std::uint32_t typeMask, std::string& versionOut, const std::list<PresetKey>& keys,
                         const GlobalAddress& caller);
    static bool parseJson(std::unique_ptr<PresetCollection>& holder, const std::string& text);
    static bool getEntries(std::unique_ptr<PresetCollection>& holder, const PresetEntries*& entriesOut);
    // Keys only in A, only in B, and in both with checksums that differ (or are missing).
    static bool diff(std::unique_ptr<PresetCollection>& a, std::unique_ptr<PresetCollection>& b,
                     std::list<PresetKey>& onlyInA, std::list<PresetKey>& onlyInB, std::list<PresetKey>& changed);

    // Base64 of the MD5 of the text written as a model-stream string (length, then bytes).
    static std::string checksum(const std::string& text);

    const PresetEntries& getEntries() const { return entries; }
    PresetEntries& getEntries() { return entries; }
    const std::string& getVersion() const { return version; }
    std::uint32_t getTypes() const { return types; }
    std::uint32_t getMetadata() const { return metadata; }
    bool isComplete() const { return complete; }
    void setComplete(bool value) { complete = value; }
    void setTypes(std::uint32_t mask) { types = mask; }
    void setMetadata(std::uint32_t mask) { metadata = mask; }
    void setVersion(const std::string& text) { version = text; }

private:
    bool parsePresets(const Json::Value& list);

    PresetEntries entries;
    std::string version;
    IPresetStorage* storage;
    std::uint32_t types = 0;
    std::uint32_t metadata = 0;
    bool complete = false;
    bool speakerProtected;
};

} // namespace Veyra
