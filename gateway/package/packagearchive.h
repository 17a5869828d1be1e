#pragma once

#include "package/packagevalidator.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct zip;

// A firmware package's zip archive, taken out in the order that costs a forged package nothing:
// every entry's name is looked at first (count, names inside the folder, no links), then only the
// manifest and its signature are written, and only once the signature holds the entries the
// manifest lists, each checked against its MD5 while it is written and all of them within the
// unpacked-size limit. What an archive claims about its sizes is never believed: the copy counts
// what it reads. One upgrade's (or one unpacking's); used by one thread at a time.
class PackageArchive {
public:
    // How taking the listed entries ended: done, an archive that cannot be unpacked (too large, a
    // write that fails), or a package that is not what its manifest says (an entry missing, a
    // name outside the package, a checksum that differs).
    enum class Outcome { Done, Unreadable, NotGenuine };

    PackageArchive();
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    // Opens the archive and checks every entry's name; false (and the reason in the log) when it
    // does not open, has more entries than the setting allows, or names an entry absolute, with a
    // ".." element, or as a link. Nothing is written.
    bool Open(const std::string& archivePath);
    // Writes "Manifest.json" and "Manifest.json.sig" into the folder, each within its own limit;
    // one that is missing or larger is left out (the signature check then fails on it). False only
    // when a write fails.
    bool TakeManifest(const std::filesystem::path& folder);
    // Writes the manifest's script and files, each against its checksum; a file whose bytes do
    // not match is removed again.
    Outcome TakeListed(const PackageManifest& manifest, const std::filesystem::path& folder);
    // Every entry, folders included, in index order (the general unpacking of a trusted archive).
    bool TakeAll(const std::filesystem::path& folder);

    // Bytes written by this archive so far.
    uint64_t Written() const { return _written; }

private:
    enum class Copy { Ok, TooLarge, Failed };
    // One entry into target, within the bytes still allowed; the MD5 of what was written when asked.
    Copy CopyEntry(uint64_t index, const std::filesystem::path& target, uint64_t allowed, std::string* md5);
    Outcome TakeListedFile(const ManifestFile& file, const std::filesystem::path& folder);
    bool TakeBounded(const char* name, uint64_t limit, const std::filesystem::path& folder);
    uint64_t Remaining() const { return _maxBytes > _written ? _maxBytes - _written : 0; }

    struct Closer {
        void operator()(zip* archive) const;
    };
    std::unique_ptr<zip, Closer> _archive;
    std::string _path;
    uint64_t _written = 0;
    uint64_t _maxBytes = 0;
};
