#include "devicelogs/devicelogdownload.h"

#include "devicelogstore/logstore/devicerecordlookup.h"
#include "devicelogstore/logstore/logcsv.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <thread>

namespace Veyra {

namespace {

std::string TextOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "non-std::exception";
    }
}

} // namespace

aggregate_exception::aggregate_exception(const std::vector<std::exception_ptr>& failures) : failures(failures)
{
    for (size_t k = 0; k < failures.size(); ++k)
        text += "Task " + std::to_string(k) + " threw: " + TextOf(failures[k]) + "\n";
}

void WaitAll(std::vector<std::future<void>>& futures)
{
    std::vector<std::exception_ptr> failures;
    for (auto& future : futures) {
        try {
            future.get();
        } catch (const std::exception&) {
            failures.push_back(std::current_exception());
        }
    }
    if (!failures.empty())
        throw aggregate_exception(failures);
}

QNDeviceLogStream::QNDeviceLogStream(quentaLogger& logger, const std::string& deviceGuid, int64_t mark, int priority)
    : queue(std::make_shared<Queue>())
{
    std::weak_ptr<Queue> weak = queue;
    handle = logger.OnLog(deviceGuid, mark, priority,
                          [weak, deviceGuid](const uint64_t& seqNo, const int64_t& time, const uint32_t& rowPriority,
                                             const std::string& category, const std::string& event) {
                              const auto target = weak.lock();
                              if (!target)
                                  return;
                              DeviceLogEntry entry{deviceGuid, seqNo, time, rowPriority, category, event};
                              std::lock_guard<std::mutex> guard(target->lock);
                              target->entries.push_back(std::move(entry));
                          });
}

QNDeviceLogStream::~QNDeviceLogStream()
{
    if (auto subscription = handle.lock())
        subscription->Unsubscribe();
}

bool QNDeviceLogStream::TryRead(DeviceLogEntry& entry)
{
    std::lock_guard<std::mutex> guard(queue->lock);
    if (completed || queue->entries.empty())
        return false;
    entry = std::move(queue->entries.front());
    queue->entries.pop_front();
    return true;
}

std::shared_ptr<DeviceLogDownloaderImpl>
DeviceLogDownloaderImpl::Create(StreamFactory factory, DeviceRecordLookup* repository, std::string deviceGuid)
{
    return std::shared_ptr<DeviceLogDownloaderImpl>(
        new DeviceLogDownloaderImpl(std::move(factory), repository, std::move(deviceGuid)));
}

DeviceLogDownloaderImpl::DeviceLogDownloaderImpl(StreamFactory factory, DeviceRecordLookup* repository,
                                                 std::string deviceGuid)
    : factory(std::move(factory)),
      repository(repository),
      deviceGuid(std::move(deviceGuid))
{}

std::future<void> DeviceLogDownloaderImpl::DownloadToFile(int rowCount, int level, std::filesystem::path path,
                                                          CancellationFlag cancel, int64_t timeoutMilliseconds,
                                                          ProgressFunction progress)
{
    std::weak_ptr<DeviceLogDownloaderImpl> weak = weak_from_this();
    return std::async(std::launch::async, [weak, rowCount, level, path = std::move(path), cancel = std::move(cancel),
                                           timeoutMilliseconds, progress = std::move(progress)] {
        const auto self = weak.lock();
        if (!self || rowCount == 0 || timeoutMilliseconds == 0)
            return;
        self->WriteFile(rowCount, level, path, cancel, timeoutMilliseconds, progress);
    });
}

std::future<void> DeviceLogDownloaderImpl::Download(int rowCount, int level, CancellationFlag cancel,
                                                    int64_t timeoutMilliseconds,
                                                    std::function<void(const DeviceLogEntry&)> consumer,
                                                    ProgressFunction progress)
{
    std::weak_ptr<DeviceLogDownloaderImpl> weak = weak_from_this();
    return std::async(std::launch::async, [weak, rowCount, level, cancel = std::move(cancel), timeoutMilliseconds,
                                           consumer = std::move(consumer), progress = std::move(progress)] {
        const auto self = weak.lock();
        if (!self || rowCount == 0 || timeoutMilliseconds == 0)
            return;
        std::lock_guard<std::mutex> guard(self->downloadLock);
        self->RunDownload(rowCount, level, cancel, timeoutMilliseconds, consumer, progress);
    });
}

void DeviceLogDownloaderImpl::WriteFile(int rowCount, int level, const std::filesystem::path& path,
                                        const CancellationFlag& cancel, int64_t timeoutMilliseconds,
                                        const ProgressFunction& progress)
{
    std::lock_guard<std::mutex> guard(downloadLock);
    const auto device = repository ? repository->FindDeviceRecord(deviceGuid) : nullptr;
    if (!device)
        throw std::runtime_error("Device information could not be retrieved");

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::out | std::ios::trunc);
        // A file that cannot be made fails the device now, before its log is read.
        if (!file)
            throw std::runtime_error("Could not create " + temporary.string());
        file << LogCsvHeader << "\n";
        RunDownload(
            rowCount, level, cancel, timeoutMilliseconds,
            [&file, &device](const DeviceLogEntry& entry) {
                file << CsvTextField(device->name) << ',' << FormatLogTime(entry.time * 1000) << ','
                     << QuoteCsvField(entry.event) << ','
                     << LevelName(LevelOfPriority(static_cast<int>(entry.priority))) << ','
                     << CsvTextField(entry.category) << ',' << CsvTextField(device->model) << ',' << entry.seqNo
                     << "\n";
            },
            progress);
        file.close();
        if (!file)
            throw std::runtime_error("Could not write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
    if (progress)
        progress(1.0);
}

void DeviceLogDownloaderImpl::RunDownload(int rowCount, int level, const CancellationFlag& cancel,
                                          int64_t timeoutMilliseconds,
                                          const std::function<void(const DeviceLogEntry&)>& consumer,
                                          const ProgressFunction& progress)
{
    if (rowCount == 0)
        return;
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto deadline = start + milliseconds(timeoutMilliseconds);
    std::optional<uint64_t> target;
    ReadStream(
        1, std::nullopt, level, cancel, start, milliseconds(timeoutMilliseconds),
        [&target](const DeviceLogEntry& entry) { target = entry.seqNo; }, nullptr);
    const auto backlogStart = steady_clock::now();
    ReadStream(rowCount, target, level, cancel, backlogStart,
               std::max(milliseconds(0), duration_cast<milliseconds>(deadline - backlogStart)), consumer, progress);
}

void DeviceLogDownloaderImpl::ReadStream(int rowCount, std::optional<uint64_t> target, int level,
                                         const CancellationFlag& cancel, std::chrono::steady_clock::time_point start,
                                         std::chrono::milliseconds timeout,
                                         const std::function<void(const DeviceLogEntry&)>& consumer,
                                         const ProgressFunction& progress)
{
    using namespace std::chrono;
    if (rowCount == 0)
        return;
    if (!consumer)
        throw std::runtime_error("Consumer cannot be null");
    if (level < 1 || level > 5)
        throw std::runtime_error("Unknown logging level");
    // At least a millisecond, so that a short time-out does not spin.
    const auto poll = std::clamp(timeout / 10, milliseconds(1), milliseconds(100));
    const auto deadline = start + timeout;
    auto stream = factory(-static_cast<int64_t>(rowCount));
    if (!stream)
        throw std::runtime_error("Device log stream could not be created");

    uint64_t first = 0;
    uint64_t total = 0;
    uint64_t current = 0;
    double lastValue = 0;
    auto lastReport = start;
    while (!stream->completed) {
        if (cancel && cancel->load())
            throw cancelled_exception();
        if (steady_clock::now() >= deadline)
            throw timeout_exception();
        DeviceLogEntry entry;
        if (stream->TryRead(entry)) {
            consumer(entry);
            if (!target || entry.seqNo >= *target)
                stream->completed = true;
            if (progress) {
                if (first == 0) {
                    first = entry.seqNo;
                    if (target && *target >= entry.seqNo)
                        total = *target - entry.seqNo + 1;
                }
                current = entry.seqNo;
            }
        } else {
            std::this_thread::sleep_for(poll);
        }
        const auto now = steady_clock::now();
        if (progress && now - lastReport >= poll) {
            double value = 0;
            if (first != 0 && total != 0 && current >= first)
                value = std::min(1.0, static_cast<double>(current - first + 1) / static_cast<double>(total));
            if (value != lastValue) {
                progress(value);
                lastValue = value;
                lastReport = now;
            }
        }
    }
}

} // namespace Veyra
