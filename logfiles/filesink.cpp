/*
 * Writes log lines straight to a file descriptor and keeps a running byte count beside it, from
 * which rotation is decided without asking the file system again. WriteLine is the usual way in:
 * it consults WantsRotation, lets Rotate close, retire and reopen when needed, then hands the text
 * to Write. The descriptor, path and count belong together: Open sets them once the file has
 * passed its checks, Close resets them.
 */
#include "filesink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFiles {

namespace {

std::string Reason(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

FileSink::~FileSink()
{
    Close();
}

bool FileSink::Open(const std::string& target, std::string& error, std::optional<bool> append)
{
    if (IsOpen()) {
        error = "a file is open already: " + path;
        return false;
    }
    if (target.empty()) {
        error = "no file name";
        return false;
    }
    // An append argument overrides the policy for this one call.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append.value_or(policy.append) ? O_APPEND : O_TRUNC);
    const int opened = ::open(target.c_str(), flags, 0644);
    if (opened < 0) {
        error = Reason(("cannot open " + target).c_str(), errno);
        return false;
    }
    struct stat status {};
    if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "not a plain file: " + target;
        ::close(opened);
        return false;
    }
    descriptor = opened;
    path = target;
    // An emptied file starts at 0, an appended one at its present size. The header goes through
    // Write and so is counted too: 4 bytes of old text and the header "time,text" give 14.
    bytes = static_cast<std::uint64_t>(status.st_size);
    if (!policy.header.empty() && !Write(policy.header + "\n", error)) {
        Close();
        return false;
    }
    return true;
}

bool FileSink::WantsRotation(std::size_t lineBytes) const
{
    if (!policy.rotate)
        return false;
    // The 1 is the line end. With maxBytes 25 and 20 bytes held, a 9-byte line gives 30 and
    // rotates first; without beforeOverflow it is still written and the next line rotates.
    if (policy.beforeOverflow)
        return bytes + lineBytes + 1 > policy.maxBytes;
    return bytes > policy.maxBytes;
}

bool FileSink::Rotate(std::string& error)
{
    // Close clears path, so the name is copied first.
    const std::string full = path;
    Close();
    std::string retireError;
    if (!full.empty()) {
        if (policy.retire == Policy::Retire::Rename && policy.retiredPath) {
            std::error_code code;
            const std::string aside = policy.retiredPath(full);
            std::filesystem::rename(full, aside, code);
            if (code)
                retireError = "rename " + full + " -> " + aside + ": " + code.message();
        } else if (policy.retire == Policy::Retire::Shift) {
            ShiftNumbered(full, policy.shiftCount, retireError);
        }
    }
    const std::string next = policy.nextPath ? policy.nextPath() : full;
    // When this fails the sink stays closed, and later lines fail until Open succeeds again.
    if (!Open(next, error))
        return false;
    if (policy.rotated)
        policy.rotated(retireError);
    return true;
}

bool FileSink::Write(std::string_view data, std::string& error)
{
    if (!IsOpen()) {
        error = "no file is open";
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(descriptor, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = Reason(("cannot write " + path).c_str(), written < 0 ? errno : ENOSPC);
            // Half a line would run into the next one: the file goes back to what it held.
            if (done > 0) {
                // bytes still counts only what was there before this call, which makes it the
                // length to cut back to. If the cut fails, the count takes in the partial data to
                // match the file.
                if (::ftruncate(descriptor, static_cast<off_t>(bytes)) == 0)
                    ::lseek(descriptor, static_cast<off_t>(bytes), SEEK_SET);
                else
                    bytes += done;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    bytes += data.size();
    return true;
}

bool FileSink::WriteLine(std::string_view line, std::string& error)
{
    // A closed sink must not open a file by rotating; it falls through to Write, which reports it.
    if (IsOpen() && WantsRotation(line.size()) && !Rotate(error))
        return false;
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    return Write(whole, error);
}

bool FileSink::Clear(std::string& error)
{
    if (!IsOpen()) {
        error = "no file is open";
        return false;
    }
    if (::ftruncate(descriptor, 0) != 0) {
        error = Reason(("cannot empty " + path).c_str(), errno);
        return false;
    }
    // Without O_APPEND the next write would go where the last one ended.
    ::lseek(descriptor, 0, SEEK_SET);
    bytes = 0;
    return true;
}

bool FileSink::Close(std::string& error)
{
    if (!IsOpen())
        return true;
    // The state is reset before the system call, so a failed close still leaves the sink closed
    // and the descriptor is not closed twice.
    const int closing = descriptor;
    descriptor = -1;
    path.clear();
    bytes = 0;
    if (::close(closing) != 0) {
        error = Reason("cannot close the log file", errno);
        return false;
    }
    return true;
}

void FileSink::Close()
{
    std::string ignored;
    Close(ignored);
}

bool FileSink::ShiftNumbered(const std::string& path, int count, std::string& error)
{
    namespace fs = std::filesystem;
    const auto fail = [&error](const char* operation, const std::string& paths, const std::error_code& code) {
        error = std::string(operation) + " failed for " + paths + ": " + code.message();
        return false;
    };
    // Runs from the oldest place down so that each target is free before its move. With count 3,
    // path.3 is removed, path.2 becomes path.3, then path becomes path.2. Missing copies are
    // skipped.
    for (int c = count; c >= 2; --c) {
        const std::string older = path + "." + std::to_string(c);
        const std::string newer = c == 2 ? path : path + "." + std::to_string(c - 1);
        std::error_code code;
        if (fs::exists(older, code)) {
            if (!fs::remove(older, code) && code)
                return fail("remove", older, code);
        } else if (code) {
            return fail("exists", older, code);
        }
        if (fs::exists(newer, code)) {
            fs::rename(newer, older, code);
            if (code)
                return fail("rename", newer + " -> " + older, code);
        } else if (code) {
            return fail("exists", newer, code);
        }
    }
    return true;
}

} // namespace LogFiles
