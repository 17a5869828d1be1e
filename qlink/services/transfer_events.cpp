#include "services/transfer_events.h"

#include "services/transfer_job.h"

namespace Quenta {

void TransferEvents::SetPutEventCallback(TransferEventCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    putEventCallback = std::move(callback);
}

void TransferEvents::SetGetEventCallback(TransferEventCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    getEventCallback = std::move(callback);
}

void TransferEvents::SetBlockCallback(BlockEventCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    blockCallback = std::move(callback);
}

void TransferEvents::SetProgressCallback(TransferProgressCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    progressCallback = std::move(callback);
}

TransferEventCallback TransferEvents::EventCallback(int kind)
{
    std::lock_guard<std::mutex> lock(mutex);
    return kind == 0 ? putEventCallback : getEventCallback;
}

void TransferEvents::ReportJobBegin(const TransferJob& job, const TransferItem& item)
{
    const TransferEventCallback callback = EventCallback(job.kind);
    if (!callback)
        return;
    callback(TransferEvent{job.serverRole ? item.localPath : item.remotePath, "begin", std::to_string(job.length),
                           std::to_string(job.blockSize), job.checksum, std::string()});
}

void TransferEvents::ReportJobSuccess(const TransferJob& job, TransferItem& item)
{
    if (item.reported)
        return;
    item.reported = true;
    const TransferEventCallback callback = EventCallback(job.kind);
    if (callback)
        callback(TransferEvent{job.serverRole ? item.localPath : item.remotePath, "end", std::to_string(job.length),
                               std::to_string(job.blockSize), job.checksum, std::string()});
    if (item.completion)
        item.completion(true, "Success");
}

void TransferEvents::ReportJobFailure(const TransferJob& job, TransferItem& item, const std::string& text)
{
    if (item.reported)
        return;
    item.reported = true;
    const TransferEventCallback callback = EventCallback(job.kind);
    if (callback)
        callback(TransferEvent{item.remotePath, item.phase != 0 ? "end" : "begin", std::to_string(job.length),
                               std::to_string(job.blockSize), job.checksum, text});
    if (item.completion)
        item.completion(false, text);
}

void TransferEvents::ReportProgress(const TransferJob& job, const TransferItem& item, double percent)
{
    TransferProgressCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = progressCallback;
    }
    if (callback)
        callback(percent, job.localPath, item.deviceKey);
}

void TransferEvents::ReportBlock(const BlockEvent& event)
{
    BlockEventCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = blockCallback;
    }
    if (callback)
        callback(event);
}

} // namespace Quenta
