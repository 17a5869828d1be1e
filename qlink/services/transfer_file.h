#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quenta {

// One open file of a transfer, read or written as raw bytes (64-bit offsets). Owned by the job
// or item that opened it; used on the driver's I/O thread only.
class TransferFile {
public:
    TransferFile() = default;
    TransferFile(const TransferFile&) = delete;
    TransferFile& operator=(const TransferFile&) = delete;
    ~TransferFile();

    bool OpenForReading(const std::string& path);
    // Creates or truncates the file.
    bool OpenForWriting(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Up to `count` bytes; 0 at the end of the file or on an error (the stream is then failed).
    size_t Read(char* buffer, size_t count);
    // All `count` bytes, or false (the stream is then failed).
    bool Write(const char* data, size_t count);
    // The current size of the file; -1 when it cannot be read.
    int64_t Size() const;
    // Closes the file; for a written file its data reach the disk first. False when that failed.
    bool Close();
    bool Failed() const { return failed_; }

private:
    int fd_ = -1;
    bool writing_ = false;
    bool failed_ = false;
};

} // namespace Quenta
