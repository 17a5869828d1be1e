#include "services/transfer_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quenta {

TransferFile::~TransferFile()
{
    Close();
}

bool TransferFile::OpenForReading(const std::string& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    writing_ = false;
    failed_ = fd_ < 0;
    return fd_ >= 0;
}

bool TransferFile::OpenForWriting(const std::string& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    writing_ = true;
    failed_ = fd_ < 0;
    return fd_ >= 0;
}

size_t TransferFile::Read(char* buffer, size_t count)
{
    size_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t n = ::read(fd_, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed_ = true;
            return 0;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool TransferFile::Write(const char* data, size_t count)
{
    size_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return done == count && fd_ >= 0;
}

int64_t TransferFile::Size() const
{
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}

bool TransferFile::Close()
{
    if (fd_ < 0)
        return !failed_;
    bool ok = true;
    if (writing_ && ::fsync(fd_) != 0 && errno != EINVAL)
        ok = false;
    if (::close(fd_) != 0)
        ok = false;
    fd_ = -1;
    if (!ok)
        failed_ = true;
    return ok && !failed_;
}

} // namespace Quenta
