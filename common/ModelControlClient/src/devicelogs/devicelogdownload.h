#pragma once

#include "devicelogs/quentalogger.h"

#include "devicelogstore/logstore/logstore.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Veyra {

class DeviceRecordLookup;

struct cancelled_exception : std::runtime_error {
    cancelled_exception() : std::runtime_error("Operation has been cancelled") {}
};
struct timeout_exception : std::runtime_error {
    timeout_exception() : std::runtime_error("Operation has timed out") {}
};
// The failures of several tasks: one line "Task k threw: <text>\n" per failure, in order.
class aggregate_exception : public std::exception {
public:
    explicit aggregate_exception(const std::vector<std::exception_ptr>& failures);
    const char* what() const noexcept override { return text.c_str(); }
    const std::vector<std::exception_ptr>& Failures() const { return failures; }

private:
    std::vector<std::exception_ptr> failures;
    std::string text;
};

// Retrieves every future in order; the std::exception failures are collected and thrown together
// as one aggregate_exception.
void WaitAll(std::vector<std::future<void>>& futures);

// One device of a download: its GUID, the CSV file to write, and the LogLevel code of the lowest
// rows wanted.
struct DeviceLogDownloadRequest {
    std::string deviceGuid;
    std::filesystem::path path;
    int level = 4;
};

using CancellationFlag = std::shared_ptr<std::atomic<bool>>;
using ProgressFunction = std::function<void(const double)>;

// A stream of entries filled by another thread and read by polling.
template <class T>
class Stream {
public:
    virtual ~Stream() = default;
    virtual bool TryRead(T& entry) = 0;
    std::atomic<bool> completed{false};
};

// A device's log read through a log subscription of the bridge: the driver's thread queues the
// rows, the reading thread takes them. The row callback holds only a weak reference to the queue,
// so rows arriving after the stream is gone are dropped.
class QNDeviceLogStream : public Stream<DeviceLogEntry> {
public:
    QNDeviceLogStream(quentaLogger& logger, const std::string& deviceGuid, int64_t mark, int priority);
    ~QNDeviceLogStream() override;
    bool TryRead(DeviceLogEntry& entry) override;

private:
    struct Queue {
        std::mutex lock;
        std::deque<DeviceLogEntry> entries;
    };
    std::shared_ptr<Queue> queue;
    std::weak_ptr<Subscription> handle;
};

// Downloads one device's log, one download at a time. Each operation runs on a worker thread of
// its own and returns at once.
class DeviceLogDownloader {
public:
    virtual ~DeviceLogDownloader() = default;
    virtual std::future<void> DownloadToFile(int rowCount, int level, std::filesystem::path path,
                                             CancellationFlag cancel, int64_t timeoutMilliseconds,
                                             ProgressFunction progress) = 0;
    virtual std::future<void> Download(int rowCount, int level, CancellationFlag cancel, int64_t timeoutMilliseconds,
                                       std::function<void(const DeviceLogEntry&)> consumer,
                                       ProgressFunction progress) = 0;
};

class DeviceLogDownloaderImpl : public DeviceLogDownloader,
                                public std::enable_shared_from_this<DeviceLogDownloaderImpl> {
public:
    using StreamFactory = std::function<std::unique_ptr<Stream<DeviceLogEntry>>(int64_t mark)>;

    static std::shared_ptr<DeviceLogDownloaderImpl> Create(StreamFactory factory, DeviceRecordLookup* repository,
                                                           std::string deviceGuid);

    std::future<void> DownloadToFile(int rowCount, int level, std::filesystem::path path, CancellationFlag cancel,
                                     int64_t timeoutMilliseconds, ProgressFunction progress) override;
    std::future<void> Download(int rowCount, int level, CancellationFlag cancel, int64_t timeoutMilliseconds,
                               std::function<void(const DeviceLogEntry&)> consumer, ProgressFunction progress) override;

private:
    DeviceLogDownloaderImpl(StreamFactory factory, DeviceRecordLookup* repository, std::string deviceGuid);
    void WriteFile(int rowCount, int level, const std::filesystem::path& path, const CancellationFlag& cancel,
                   int64_t timeoutMilliseconds, const ProgressFunction& progress);
    void RunDownload(int rowCount, int level, const CancellationFlag& cancel, int64_t timeoutMilliseconds,
                     const std::function<void(const DeviceLogEntry&)>& consumer, const ProgressFunction& progress);
    void ReadStream(int rowCount, std::optional<uint64_t> target, int level, const CancellationFlag& cancel,
                    std::chrono::steady_clock::time_point start, std::chrono::milliseconds timeout,
                    const std::function<void(const DeviceLogEntry&)>& consumer, const ProgressFunction& progress);

    StreamFactory factory;
    DeviceRecordLookup* const repository;
    const std::string deviceGuid;
    std::mutex downloadLock;
};

} // namespace Veyra
