/*
 * Keeps named blocks as files under one root folder. resolve turns a name into a path and refuses
 * names that could lead outside the root. The provider hands out FileDataBlock objects: a read
 * block streams straight from its file, while a written one fills a temporary file and takes its
 * final place in the destructor. Until then the old contents stay visible to readers. A block
 * holds a plain pointer to its provider and calls it from flush and from the destructor, so the
 * provider has to outlive its blocks.
 */
#include "runtime/filedatablock.h"

#include "values/veyraexception.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Veyra {

namespace fs = std::filesystem;

namespace {

// Marks the file a block is written into until it is complete; listings leave such files out.
constexpr const char* TempMarker = ".veyra-tmp-";

// Beside the file, in the same folder, under a short name of its own: the block's name may
// already be as long as the file system allows, so nothing may be added to it.
std::string tempPathFor(const std::string& path)
{
    // The process id keeps processes apart and the counter keeps the blocks of one process apart,
    // so two writers of the same name get separate files. For "/data/a.txt", process 4242 and a
    // first call, the result is "/data/.veyra-tmp-4242-0".
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + TempMarker + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// The rename that completes a write would fail on a name longer than its folder allows, and
// only when the block is closed, where nothing can report it: such a block fails at once.
bool fitsFileSystemNameLimit(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::size_t nameLength = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    return nameLength <= static_cast<std::size_t>(limit);
}

} // namespace

FileDataBlock::FileDataBlock(FileDataBlockProvider* provider, std::string name, std::string path, bool writable)
    : provider(provider),
      name(std::move(name)),
      path(std::move(path)),
      writable(writable)
{
    if (!writable) {
        // this->path is the member; the parameter of the same name was moved from in the
        // initialiser list and no longer holds the path.
        file = std::make_unique<std::fstream>(this->path, std::ios::in | std::ios::binary);
        return;
    }
    // The block is written beside its file and renamed over it only once complete, so a
    // failed or interrupted write never destroys what the file held before.
    file = std::make_unique<std::fstream>();
    std::error_code error;
    // rename needs write permission on the folder, not on the file it replaces, so without the
    // access check a write-protected file would be overwritten. A folder under this name is turned
    // down here too, since a file cannot be renamed over it.
    const bool replaceable = !fs::is_directory(this->path, error) && fitsFileSystemNameLimit(this->path) &&
                             (!fs::exists(this->path, error) || ::access(this->path.c_str(), W_OK) == 0);
    if (replaceable) {
        tempPath = tempPathFor(this->path);
        file->open(tempPath, std::ios::out | std::ios::trunc | std::ios::binary);
    }
    if (!file->is_open()) {
        // With tempPath empty the destructor neither renames nor removes a file.
        tempPath.clear();
        failed = true;
    }
}

FileDataBlock::~FileDataBlock()
{
    flush();
    if (file) {
        // Closing writes out what is still buffered and can fail, so its result is read before the
        // rename decides whether the old file is replaced.
        file->close();
        if (writable && file->fail())
            failed = true;
        file.reset();
    }
    if (!tempPath.empty()) {
        if (failed || std::rename(tempPath.c_str(), path.c_str()) != 0) {
            failed = true;
            std::remove(tempPath.c_str());
        }
    }
    // The stream is gone by now, so this call does no more than sync the provider, this time with
    // the rename done.
    flush();
    if (writable && provider)
        provider->notifyChanged(name);
}

std::uint32_t FileDataBlock::size()
{
    if (!file || !file->is_open())
        return 0;
    // A read that hit the end leaves eof set, which would make every seek below fail; the
    // state is put back afterwards so good() still says the block is read out.
    const auto state = file->rdstate();
    file->clear();
    const auto current = file->tellg();
    file->seekg(0, std::ios::beg);
    const auto start = file->tellg();
    file->seekg(0, std::ios::end);
    const auto end = file->tellg();
    // The stream has one position for reading and writing, and measuring has moved it. It is put
    // back before the old state returns, because a seek fails while failbit is set.
    file->clear();
    file->seekg(current);
    file->setstate(state);
    if (start < 0 || end < 0)
        return 0;
    return static_cast<std::uint32_t>(end - start);
}

std::uint32_t FileDataBlock::read(char* buffer, std::uint32_t length)
{
    // A 100-byte file read 64 bytes at a time gives 64, then 36; the short read sets eof, so a
    // third call throws. With 128 bytes the third call returns 0 and the fourth throws, so a
    // caller must accept 0.
    if (!good())
        throw VeyraException("End of block");
    file->read(buffer, length);
    return static_cast<std::uint32_t>(file->gcount());
}

bool FileDataBlock::good()
{
    return file && file->good() && file->is_open();
}

void FileDataBlock::write(const char* data, std::uint32_t length)
{
    if (!file || !file->is_open() || file->fail()) {
        failed = true;
        return;
    }
    file->write(data, length);
    if (!file->good())
        failed = true;
    // Flushing here makes a full disk show in hasFailed right after the write that met it, before
    // the block is closed.
    flush();
}

void FileDataBlock::flush()
{
    if (file && file->is_open()) {
        file->flush();
        // A full disk shows here, when the buffered bytes are handed to the file system.
        if (writable && file->bad())
            failed = true;
    }
    if (provider)
        provider->sync();
}

FileDataBlockProvider::FileDataBlockProvider(std::string rootFolder) : root(std::move(rootFolder))
{
    if (!createFolder(std::string()))
        throw VeyraException("Creation of folder failed");
}

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Splits at "/" only: a backslash inside a part is refused, not treated as a separator.
bool isConfined(const std::string& name)
{
    if (name.empty())
        return true;
    if (isSeparator(name.front()))
        return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    std::size_t start = 0;
    // Compares whole parts: "logs/../x" is refused at its second part, while "..x" passes. The
    // bound is <= so that the piece after a final "/" is looked at too; empty parts are accepted.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        // A NUL would end the path early at c_str(), and the file system would then see another
        // name than the one checked.
        for (char c : part)
            if (c == '\0' || c == '\\')
                return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<std::string> FileDataBlockProvider::resolve(const std::string& name) const
{
    if (!isConfined(name))
        return std::nullopt;
    if (name.empty())
        return root;
    if (root.empty() || isSeparator(root.back()))
        return root + name;
    return root + "/" + name;
}

DataBlock* FileDataBlockProvider::openDataBlock(const std::string& name)
{
    if (readOnly || name.empty())
        return nullptr;
    if (name.back() == '*') {
        std::string path = name.substr(0, name.size() - 1);
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        return openListing(path);
    }
    const auto path = resolve(name);
    if (!path)
        return nullptr;
    return new FileDataBlock(this, name, *path, false);
}

DataBlock* FileDataBlockProvider::createDataBlock(const std::string& name)
{
    if (readOnly || name.empty())
        return nullptr;
    if (name == "*")
        return openListing(std::string());
    const auto path = resolve(name);
    if (!path)
        return nullptr;
    const std::size_t slash = name.rfind('/');
    // The constructor opens its temporary file in the target folder, so that folder has to exist
    // first. If it cannot be made, the open fails and the block says so through hasFailed.
    if (slash != std::string::npos)
        createFolder(name.substr(0, slash));
    auto* block = new FileDataBlock(this, name, *path, true);
    block->flush();
    return block;
}

void FileDataBlockProvider::deleteDataBlock(const std::string& name)
{
    if (readOnly)
        return;
    const auto path = resolve(name);
    if (!path)
        return;
    std::remove(path->c_str());
    sync();
    notifyDeleted(name);
}

void FileDataBlockProvider::renameDataBlock(const std::string& from, const std::string& to)
{
    if (readOnly)
        return;
    const auto fromPath = resolve(from);
    const auto toPath = resolve(to);
    if (!fromPath || !toPath)
        return;
    std::rename(fromPath->c_str(), toPath->c_str());
    sync();
    notifyRenamed(from, to);
}

bool FileDataBlockProvider::hasDataBlock(const std::string& name)
{
    const auto path = resolve(name);
    if (!path)
        return false;
    std::error_code error;
    if (!fs::is_regular_file(*path, error))
        return false;
    std::ifstream file(*path, std::ios::in | std::ios::binary);
    return file.is_open();
}

namespace {

DataBlockInfo describeEntry(const fs::directory_entry& entry, std::string name)
{
    DataBlockInfo info;
    info.name = std::move(name);
    std::error_code error;
    info.isFolder = entry.is_directory(error);
    const auto status = entry.status(error);
    info.readOnly = !error && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
    info.size = info.isFolder ? 0 : entry.file_size(error);
    if (error)
        info.size = 0;
    const auto written = entry.last_write_time(error);
    if (!error) {
        // file_clock may count from another epoch than the system clock, so the time is converted
        // before it is cut to whole seconds. On an error modified keeps its default.
        const auto systemTime = std::chrono::file_clock::to_sys(written);
        info.modified = std::chrono::duration_cast<std::chrono::seconds>(systemTime.time_since_epoch()).count();
    }
    return info;
}

} // namespace

bool FileDataBlockProvider::listDataBlocks(std::list<DataBlockInfo>& out, const std::string& name)
{
    out.clear();
    const auto path = resolve(name);
    if (!path)
        return false;
    std::error_code error;
    const fs::directory_entry target(*path, error);
    if (error || !target.exists(error))
        return false;
    if (target.is_directory(error)) {
        for (fs::directory_iterator it(*path, error), end; !error && it != end; it.increment(error)) {
            std::string entryName = it->path().filename().string();
            if (entryName.find(TempMarker) == std::string::npos)
                out.push_back(describeEntry(*it, std::move(entryName)));
        }
        return true;
    }
    out.push_back(describeEntry(target, fs::path(*path).filename().string()));
    return true;
}

bool FileDataBlockProvider::createFolder(const std::string& name)
{
    const auto path = resolve(name);
    if (!path)
        return false;
    std::string prefix;
    std::size_t start = 0;
    // mkdir makes one level at a time, so the path is built up part by part: "/srv/data" tries
    // "/", "/srv" and "/srv/data". EEXIST is the normal answer for levels already there. A doubled
    // slash adds no second "/" to the prefix.
    while (start <= path->size()) {
        std::size_t end = path->find('/', start);
        if (end == std::string::npos)
            end = path->size();
        const std::string part = path->substr(start, end - start);
        if ((!prefix.empty() || part.empty()) && (prefix.empty() || prefix.back() != '/'))
            prefix += '/';
        prefix += part;
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        start = end + 1;
    }
    sync();
    return true;
}

bool FileDataBlockProvider::removeFolder(const std::string& name)
{
    const auto path = resolve(name);
    if (!path)
        return false;
    // rmdir takes empty folders only; one with entries stays and the result is false.
    const bool removed = ::rmdir(path->c_str()) == 0;
    sync();
    return removed;
}

} // namespace Veyra
