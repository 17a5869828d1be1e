/*
 * Extracts zip entries through libzip under one byte budget that all copies from an archive share.
 * Open resets the budget and checks the names, so it comes before any extraction. TakeManifest and
 * TakeListed serve a signed package in two steps, while TakeAll unpacks everything. All three end
 * in CopyEntry, which adds to _written as it goes, so what one entry uses is no longer there for
 * the next.
 */
#include "package/packagearchive.h"

#include "abslog.h"
#include "configmanager.h"

#include "qlink/util/filechecksum.h"

#include <zip.h>

#include <sys/stat.h>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Closes the entry on every return path of CopyEntry, the early failures included.
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// An empty name is no escape (it is refused when it is written).
bool Escapes(const std::string& name)
{
    return !name.empty() && !IsPackageName(name);
}

bool IsLink(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // For entries made on Unix the file mode sits in the upper 16 bits. A link with mode 0120777
    // is stored as 0xA1FF0000; the shift gives 0xA1FF, and the S_IFMT mask leaves 0xA000, which is
    // S_IFLNK.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool IsFolderName(const std::string& name)
{
    // Only the first 259 characters count: an empty name or one of 260 or more is a file.
    return !name.empty() && name.size() < 260 && name.back() == '/';
}

void LogFailedFor(const fs::path& target)
{
    ABSLoggable::GetInstance(ERROR) << "DeCompress: failed for " << target.string() << "endabsl";
}

} // namespace

// Closes the archive without writing any change back to its file.
void PackageArchive::Closer::operator()(zip* archive) const
{
    zip_discard(archive);
}

PackageArchive::PackageArchive() = default;
PackageArchive::~PackageArchive() = default;

bool PackageArchive::Open(const std::string& archivePath)
{
    ConfigManager& config = *ConfigManager::GetInstance();
    const uint64_t maxEntries = config.GetMaxPackageEntries();
    _maxBytes = config.GetMaxUnpackedSize();
    _written = 0;
    _path = archivePath;
    int openError = 0;
    _archive.reset(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        // Copied into a string before zip_error_fini releases the text behind the pointer.
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (text.size() > 1024)
            text.resize(1024);
        ABSLoggable::GetInstance(ERROR) << "DeCompress: " << archivePath << " error: " << text << "endabsl";
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
    if (count < 0 || static_cast<uint64_t>(count) > maxEntries) {
        ABSLoggable::GetInstance(ERROR) << "DeCompress: more than " << static_cast<unsigned long long>(maxEntries)
                                        << " entries in " << archivePath << "endabsl";
        // With _archive null again, every later Take call fails at its first test instead of
        // working on a refused archive.
        _archive.reset();
        return false;
    }
    // All names are checked before any entry is extracted, so one bad name at the end of the
    // archive still refuses the whole of it with nothing written.
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* rawName = zip_get_name(_archive.get(), static_cast<zip_uint64_t>(index), 0);
        const std::string name = rawName ? rawName : "";
        if (!rawName || Escapes(name) || IsLink(_archive.get(), static_cast<zip_uint64_t>(index))) {
            ABSLoggable::GetInstance(ERROR)
                << "DeCompress: failed for " << name << " in " << archivePath << ": not a name inside the package"
                << "endabsl";
            _archive.reset();
            return false;
        }
    }
    return true;
}

// Each block is added to _written as soon as it is handed to the stream, so the bytes of a copy
// that fails later still count against the budget. A failure may leave a partial target behind:
// TakeBounded and TakeListedFile remove it, TakeAll leaves it.
PackageArchive::Copy PackageArchive::CopyEntry(uint64_t index, const fs::path& target, uint64_t allowed,
                                               std::string* md5)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The recorded size is needed for the comparison at the end, so an entry without one is
    // refused.
    const bool sized = zip_stat_index(_archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(_archive.get(), index, 0));
    if (!sized || !entry)
        return Copy::Failed;
    // Opened only after the entry itself, so an entry that cannot be read does not truncate an
    // existing target.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return Copy::Failed;
    MD5Digest digest;
    // The archive's figure is a claim: the copy counts what it reads, and stops at the limit.
    uint64_t copied = 0;
    // The listed files of a package come in large pieces; a trusted archive keeps the small ones
    // it has always been unpacked in.
    std::vector<char> block(md5 ? 64 * 1024 : 1024);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), block.data(), block.size());
        if (got < 0)
            return Copy::Failed;
        if (got == 0)
            break;
        // Tested before the write, so the target never grows past the limit. With 1500 allowed and
        // a first block of 1024, a second block of 476 just fits; one of 477 would make 1501 and
        // ends the copy with 1024 bytes in the file.
        if (copied + static_cast<uint64_t>(got) > allowed)
            return Copy::TooLarge;
        out.write(block.data(), got);
        if (md5)
            digest.Update(block.data(), static_cast<unsigned long long>(got));
        copied += static_cast<uint64_t>(got);
        _written += static_cast<uint64_t>(got);
    }
    // Closing flushes what is still buffered, so a full disk shows in the stream state tested
    // next.
    out.close();
    // A count that differs from the recorded size, in either direction, fails the entry.
    if (copied != stat.size || !out)
        return Copy::Failed;
    if (md5)
        *md5 = digest.GetDigest();
    return Copy::Ok;
}

bool PackageArchive::TakeBounded(const char* name, uint64_t limit, const fs::path& folder)
{
    const zip_int64_t index = zip_name_locate(_archive.get(), name, 0);
    if (index < 0)
        return true; // missing: the signature check reports it
    const fs::path target = folder / name;
    std::error_code error;
    // The error is not tested here: without the folder the copy cannot open its target and fails
    // there.
    fs::create_directories(folder, error);
    // The smaller of the file's own limit and the rest of the archive's budget decides; the log
    // line below reports that figure.
    const uint64_t allowed = std::min(limit, Remaining());
    const Copy copy = CopyEntry(static_cast<uint64_t>(index), target, allowed, nullptr);
    if (copy == Copy::Ok)
        return true;
    // Removes the cut-off copy, so that the signature check meets a missing file and not a
    // truncated one.
    fs::remove(target, error);
    if (copy == Copy::TooLarge) {
        ABSLoggable::GetInstance(ERROR) << "DeCompress: " << name << " of " << _path << " is larger than "
                                        << static_cast<unsigned long long>(allowed) << " bytes"
                                        << "endabsl";
        return true;
    }
    LogFailedFor(target);
    return false;
}

bool PackageArchive::TakeManifest(const fs::path& folder)
{
    if (!_archive)
        return false;
    return TakeBounded("Manifest.json.sig", kMaxSignatureBytes, folder) &&
           TakeBounded("Manifest.json", kMaxManifestBytes, folder);
}

// Takes one manifest entry: finds it by name, copies it while the MD5 is computed, then compares.
// Each outcome other than Done that comes after the copy began also removes the target.
PackageArchive::Outcome PackageArchive::TakeListedFile(const ManifestFile& file, const fs::path& folder)
{
    const fs::path target = folder / file.name;
    // Folder names and names leading outside the package get -1, the same answer as a missing
    // entry, so one branch refuses them all.
    const zip_int64_t index =
        IsFolderName(file.name) || Escapes(file.name) ? -1 : zip_name_locate(_archive.get(), file.name.c_str(), 0);
    // Escapes lets an empty name pass, so it is tested here.
    if (file.name.empty() || index < 0) {
        ABSLoggable::GetInstance(ERROR) << "PackageValidator: checksum computation failed for " << target.string()
                                        << "endabsl";
        return Outcome::NotGenuine;
    }
    std::error_code error;
    // Creates every missing level: "a/b/c.bin" needs both "a" and "a/b". Folders that already
    // exist are no error.
    fs::create_directories(target.parent_path(), error);
    if (error) {
        ABSLoggable::GetInstance(ERROR) << "DeCompress: create_directory(parent path: " << target.parent_path().string()
                                        << ") failed " << error.message() << "endabsl";
        return Outcome::Unreadable;
    }
    std::string md5;
    // The budget is worked out anew for each file: with _maxBytes at 1000 and 700 already written,
    // this one may take 300.
    const Copy copy = CopyEntry(static_cast<uint64_t>(index), target, Remaining(), &md5);
    if (copy != Copy::Ok) {
        fs::remove(target, error);
        if (copy == Copy::TooLarge)
            ABSLoggable::GetInstance(ERROR) << "DeCompress: the listed files of " << _path << " pass "
                                            << static_cast<unsigned long long>(_maxBytes) << " bytes"
                                            << "endabsl";
        LogFailedFor(target);
        return Outcome::Unreadable;
    }
    // Hex digits may come in either case, so "9F" in the manifest matches a computed "9f".
    if (EqualsIgnoreCase(file.checksum, md5))
        return Outcome::Done;
    fs::remove(target, error);
    ABSLoggable::GetInstance(ERROR) << "PackageValidator: checksum verification for " << target.string() << "endabsl";
    return Outcome::NotGenuine;
}

// Takes the script first, then the files in manifest order, and stops at the first that is not
// Done. Files taken before that one stay in the folder.
PackageArchive::Outcome PackageArchive::TakeListed(const PackageManifest& manifest, const fs::path& folder)
{
    if (!_archive)
        return Outcome::Unreadable;
    if (const Outcome script = TakeListedFile(manifest.script, folder); script != Outcome::Done)
        return script;
    for (const auto& file : manifest.files)
        if (const Outcome listed = TakeListedFile(file, folder); listed != Outcome::Done)
            return listed;
    return Outcome::Done;
}

bool PackageArchive::TakeAll(const fs::path& destination)
{
    if (!_archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        // Open has already refused an archive with a null name, so the string can be built without
        // a test.
        const std::string name = zip_get_name(_archive.get(), static_cast<zip_uint64_t>(index), 0);
        const fs::path target = fs::path(destination) / name;
        std::error_code error;
        if (IsFolderName(name)) {
            // Makes only the last level, so the folder above must exist by now, for example from
            // an earlier entry. A folder that is already there is no error.
            fs::create_directory(target, error);
            if (error) {
                ABSLoggable::GetInstance(ERROR) << "DeCompress: create_directory(" << target.string() << ") failed "
                                                << error.message() << "endabsl";
                return false;
            }
            continue;
        }
        const fs::path parent = target.parent_path();
        // For a top-level entry the parent is the destination itself, so a missing destination is
        // created here, one level deep.
        if (!fs::exists(parent, error) || error) {
            error.clear();
            fs::create_directory(parent, error);
            if (error) {
                ABSLoggable::GetInstance(ERROR) << "DeCompress: create_directory(parent path: " << parent.string()
                                                << ") failed " << error.message() << "endabsl";
                return false;
            }
        }
        if (CopyEntry(static_cast<uint64_t>(index), target, Remaining(), nullptr) != Copy::Ok) {
            LogFailedFor(target);
            return false;
        }
    }
    return true;
}
