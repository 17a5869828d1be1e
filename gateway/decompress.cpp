#include "decompress.h"

#include "abslog.h"
#include "configmanager.h"

#include <zip.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

bool Escapes(const std::string& name)
{
    if (name.empty())
        return false;
    if (name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string::npos)
        return true;
    const fs::path path(name);
    if (path.has_root_path())
        return true;
    for (const auto& element : path)
        if (element == "..")
            return true;
    // A drive or a backslash path from another system is no name inside the folder either.
    return name.size() >= 2 && name[1] == ':';
}

bool IsLink(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool IsFolderName(const std::string& name)
{
    // Only the first 259 characters count: an empty name or one of 260 or more is a file.
    return !name.empty() && name.size() < 260 && name.back() == '/';
}

} // namespace

bool DeCompress(const std::string& archivePath, const std::string& destination)
{
    ConfigManager& config = *ConfigManager::GetInstance();
    const uint64_t maxEntries = config.GetMaxPackageEntries();
    const uint64_t maxBytes = config.GetMaxUnpackedSize();

    int openError = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (text.size() > 1024)
            text.resize(1024);
        ABSLoggable::GetInstance(ERROR) << "DeCompress: " << archivePath << " error: " << text << "endabsl";
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    uint64_t written = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        if (static_cast<uint64_t>(index) >= maxEntries) {
            ABSLoggable::GetInstance(ERROR) << "DeCompress: more than " << static_cast<unsigned long long>(maxEntries)
                                            << " entries in " << archivePath << "endabsl";
            return false;
        }
        const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
        const std::string name = rawName ? rawName : "";
        const fs::path target = fs::path(destination) / name;
        if (!rawName || Escapes(name) || IsLink(archive.get(), static_cast<zip_uint64_t>(index))) {
            ABSLoggable::GetInstance(ERROR) << "DeCompress: failed for " << target.string() << "endabsl";
            return false;
        }
        std::error_code error;
        if (IsFolderName(name)) {
            fs::create_directory(target, error);
            if (error) {
                ABSLoggable::GetInstance(ERROR) << "DeCompress: create_directory(" << target.string() << ") failed "
                                                << error.message() << "endabsl";
                return false;
            }
            continue;
        }
        const fs::path parent = target.parent_path();
        if (!fs::exists(parent, error) || error) {
            error.clear();
            fs::create_directory(parent, error);
            if (error) {
                ABSLoggable::GetInstance(ERROR) << "DeCompress: create_directory(parent path: " << parent.string()
                                                << ") failed " << error.message() << "endabsl";
                return false;
            }
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        const bool sized = zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
                           (stat.valid & ZIP_STAT_SIZE);
        std::unique_ptr<zip_file_t, EntryCloser> entry(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!sized || !entry || !out) {
            ABSLoggable::GetInstance(ERROR) << "DeCompress: failed for " << target.string() << "endabsl";
            return false;
        }
        // The archive's figure is a claim: the copy counts what it reads, and stops at the limit.
        uint64_t copied = 0;
        char block[1024];
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), block, sizeof block);
            if (got < 0 || written + static_cast<uint64_t>(got) > maxBytes) {
                ABSLoggable::GetInstance(ERROR) << "DeCompress: failed for " << target.string() << "endabsl";
                return false;
            }
            if (got == 0)
                break;
            out.write(block, got);
            copied += static_cast<uint64_t>(got);
            written += static_cast<uint64_t>(got);
        }
        out.close();
        if (copied != stat.size || !out) {
            ABSLoggable::GetInstance(ERROR) << "DeCompress: failed for " << target.string() << "endabsl";
            return false;
        }
    }
    return true;
}
