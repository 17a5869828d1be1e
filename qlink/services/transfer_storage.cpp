#include "services/transfer_storage.h"

#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/get_disk_free_space.h"
#include "services/get_file_version_info.h"
#include "services/peer_path.h"
#include "services/transfer_file.h"
#include "services/transfer_job.h"
#include "util/filechecksum.h"
#include "util/random.h"
#include "util/uuid_text.h"

#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

namespace Quenta {

namespace fs = std::filesystem;

namespace {

// What a listing may hold; a larger folder is listed up to here.
constexpr size_t kMaxListedEntries = ListFiles::kMaxEntries;
// Larger files are listed without their checksum: one request must not hold the I/O thread
// for as long as hashing gigabytes takes.
constexpr uint64_t kMaxChecksumSize = 64ull << 20;

// A version 4 UUID text from the cryptographic generator; false when it cannot deliver.
bool RandomName(std::string& name)
{
    boost::uuids::uuid id{};
    if (!SecureRandomBytes(id.data, sizeof id.data))
        return false;
    id.data[6] = static_cast<uint8_t>((id.data[6] & 0x0f) | 0x40);
    id.data[8] = static_cast<uint8_t>((id.data[8] & 0x3f) | 0x80);
    name = UuidText(id);
    return true;
}

} // namespace

TransferStorage::TransferStorage()
{
    SetLogModuleName("FXFR");
}

// ------------------------------------------------------------------ the root

std::string TransferStorage::SetRootPath(std::string path)
{
    if (path == "null")
        path.clear();
    if (!path.empty() && fs::path(path).is_absolute()) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            LogErrorWithText("QN7927E Requested file does not exist", path);
            return "Does Not Exist";
        }
    } else if (std::find(refusedRootPaths.begin(), refusedRootPaths.end(), path) != refusedRootPaths.end()) {
        LogErrorWithText("QN7928E Requested storagerootpath is Invalid", path);
        return "Invalid";
    }
    std::lock_guard<std::mutex> lock(rootMutex);
    rootPath = std::move(path);
    return std::string();
}

std::string TransferStorage::RootPath()
{
    std::lock_guard<std::mutex> lock(rootMutex);
    return rootPath;
}

bool TransferStorage::Resolve(const char* peerPath, bool prefixRoot, std::string& resolved)
{
    if (!peerPath)
        return false;
    if (ResolvePeerPath(RootPath(), peerPath, prefixRoot, resolved))
        return true;
    LogWarningWithText("QN7931W Refused a path outside the storage root:", peerPath);
    return false;
}

// ------------------------------------------------------------------ transfer files

bool TransferStorage::AnnouncedLengthFits(uint64_t length, const std::string& destination)
{
    const uint64_t limit = maxIncomingLength.load();
    std::error_code error;
    fs::path folder = fs::path(destination).parent_path();
    if (folder.empty())
        folder = ".";
    const fs::space_info space = fs::space(folder, error);
    // Where the free space cannot be read, the setting alone decides.
    const uint64_t available = error ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(space.available);
    if (length <= limit && length <= available)
        return true;
    LogWarningWithText("QN7932W Announced length refused: " + std::to_string(length) + " bytes (limit " +
                           std::to_string(limit) + ", free " + std::to_string(available) + ") for",
                       destination);
    return false;
}

bool TransferStorage::MakeScratchPath(const std::string& destination, std::string& scratch)
{
    std::string name;
    if (!RandomName(name))
        return false;
    const fs::path target(destination);
    // Beside the destination, so that the final rename stays on one file system.
    scratch = (target.parent_path() / ("." + target.filename().string() + "." + name + ".part")).string();
    return true;
}

Completion::Code TransferStorage::OpenSource(const std::string& path, std::unique_ptr<TransferFile>& input,
                                             uint64_t& size)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return Completion::FileMissing;
    if (fs::is_directory(status))
        return Completion::SourceIsFolder;
    const uint64_t length = fs::file_size(path, error);
    if (error)
        return Completion::CannotStatFile;
    if (length == 0)
        return Completion::LocalFileEmpty;
    auto file = std::make_unique<TransferFile>();
    if (!file->OpenForReading(path))
        return Completion::CannotOpenFile;
    input = std::move(file);
    size = length;
    return Completion::Started;
}

Completion::Code TransferStorage::CheckFetchDestination(const std::string& destination)
{
    std::error_code error;
    const fs::file_status status = fs::status(destination, error);
    if (fs::is_directory(status))
        return Completion::SourceIsFolder;
    if (error && error != std::errc::no_such_file_or_directory)
        return Completion::CannotStatFile;
    return Completion::Started;
}

Completion::Code TransferStorage::OpenScratch(const std::string& destination, std::string& scratch,
                                              std::unique_ptr<TransferFile>& output)
{
    auto file = std::make_unique<TransferFile>();
    if (!MakeScratchPath(destination, scratch))
        return Completion::CannotCreateFstream;
    if (!file->OpenForWriting(scratch))
        return Completion::CannotOpenFile;
    output = std::move(file);
    return Completion::Started;
}

Completion::Code TransferStorage::OpenIncoming(const std::string& destination, uint64_t length, std::string& scratch,
                                               std::unique_ptr<TransferFile>& output)
{
    std::error_code error;
    if (fs::is_directory(destination, error))
        return Completion::SourceIsFolder;
    if (!AnnouncedLengthFits(length, destination))
        return Completion::LengthInvalid;
    const Completion::Code status = OpenScratch(destination, scratch, output);
    if (status == Completion::CannotOpenFile)
        LogWarningWithText("QN7909W Unable to open file for writing", destination);
    return status;
}

void TransferStorage::DiscardScratch(const TransferJob& job, TransferItem& item, const char* logCode)
{
    if (item.output)
        item.output->Close();
    item.output.reset();
    // Only a fetch and a served put write a scratch file; the other sides' files are the user's.
    const bool scratch = (job.serverRole && job.kind == 0) || (!job.serverRole && job.kind == 1);
    if (!scratch)
        return;
    const std::string& path = job.serverRole ? item.partPath : item.localPath;
    if (path.empty())
        return;
    LogAtLevelWithText(LogLevel::Detail, std::string(logCode) + " Removing local temporary file: ", path);
    RemoveFileQuietly(path);
}

// ------------------------------------------------------------------ file-system words

bool TransferStorage::GetFileProperties(const std::string& path, FileEntry& entry)
{
    FileTimes times;
    if (!GetFileTimes(path, times)) {
        LogErrorText("QN7918E Could not get file properties for (" + path + ") errno (" + std::to_string(errno) + ")");
        return false;
    }
    entry.name = fs::path(path).filename().string();
    entry.size = times.size;
    entry.creationDate = static_cast<uint64_t>(times.created);
    entry.modifiedDate = static_cast<uint64_t>(times.modified);
    entry.hasCreationDate = true;
    entry.hasModifiedDate = true;
    if (!times.isFolder && times.size <= kMaxChecksumSize) {
        std::string checksum;
        if (GetFileChecksum(path, checksum)) {
            entry.checksum = checksum;
            entry.hasChecksum = true;
        }
    }
    std::string version;
    bool readOnly = false;
    if (GetFileVersionInfo(path, version, readOnly)) {
        entry.version = version;
        entry.hasVersion = true;
        entry.readOnly = readOnly;
        entry.hasReadOnly = true;
    }
    return true;
}

bool TransferStorage::ListDirectory(const std::string& path, std::vector<FileEntry>& entries, std::string& error,
                                    bool expectFile)
{
    try {
        std::error_code code;
        const fs::file_status status = fs::status(path, code);
        if (!fs::exists(status)) {
            error = "Path not found";
            return false;
        }
        const bool folder = fs::is_directory(status);
        if (expectFile && folder) {
            error = "Path is directory";
            return false;
        }
        if (!expectFile && !folder) {
            error = "Path is a file";
            return false;
        }
        entries.clear();
        if (folder) {
            for (const fs::directory_entry& child : fs::directory_iterator(path)) {
                if (entries.size() >= kMaxListedEntries)
                    break;
                FileEntry entry;
                if (GetFileProperties(child.path().string(), entry))
                    entries.push_back(std::move(entry));
            }
            return true;
        }
        FileEntry entry;
        if (!GetFileProperties(path, entry))
            return false;
        entries.push_back(std::move(entry));
        return true;
    } catch (const fs::filesystem_error& failure) {
        error = failure.code().message();
    } catch (...) {
        error = "Operation failed";
    }
    return false;
}

bool TransferStorage::List(const char* peerPath, std::vector<FileEntry>& entries, std::string& error)
{
    std::string local;
    if (!Resolve(peerPath, false, local)) {
        error = "Path not found";
        return false;
    }
    return ListDirectory(local, entries, error, false);
}

std::string TransferStorage::DeleteFile(const char* peerPath)
{
    std::string local;
    if (!Resolve(peerPath, false, local))
        return "Access denied";
    std::error_code code;
    const fs::file_status status = fs::status(local, code);
    if (!fs::exists(status)) {
        const std::string text =
            code && code != std::errc::no_such_file_or_directory ? code.message() : std::string("File not found");
        LogErrorWithText("QN7920E HandleDelete failed calling fs::exists", text);
        return text;
    }
    if (fs::is_directory(status)) {
        LogErrorWithText("QN7921E HandleDelete failed trying to delete folder", local);
        return "Path is a folder. Try rmdir";
    }
    if (fs::remove(local, code) && !code) {
        LogAtLevelWithText(LogLevel::Notice, "QN7923I File Deletion successful", local);
        return std::string();
    }
    LogErrorWithText("QN7922E HandleDelete failed caling fs::remove", local);
    return code ? code.message() : "File not found";
}

std::string TransferStorage::FreeSpace(const char* peerPath, uint64_t& freeBytes)
{
    std::string local;
    if (!peerPath || !*peerPath)
        return "Path is missing";
    if (!Resolve(peerPath, false, local) || !GetDiskFreeSpace(local, freeBytes))
        return "Path not found or Access denied";
    return std::string();
}

std::string TransferStorage::MakeDirectory(const char* peerPath)
{
    std::string local;
    if (!peerPath || !*peerPath)
        return "Path is required";
    if (!Resolve(peerPath, false, local))
        return "Access denied";
    std::error_code code;
    if (fs::create_directories(local, code))
        return std::string();
    LogError("QN7924E MKDIR: Create_directory failed");
    return code ? code.message() : "Path already exists";
}

std::string TransferStorage::RemoveDirectory(const char* peerPath)
{
    std::string local;
    if (!peerPath || !*peerPath)
        return "Path is required or path is not a directory";
    if (!Resolve(peerPath, false, local))
        return "Access denied";
    std::error_code code;
    const fs::file_status status = fs::symlink_status(local, code);
    if (code && code != std::errc::no_such_file_or_directory)
        return code.message();
    if (!fs::is_directory(status))
        return "Path is required or path is not a directory";
    fs::remove_all(local, code);
    if (!code)
        return std::string();
    LogError("QN7925E RMDIR: Operation failed");
    return code.message();
}

} // namespace Quenta
