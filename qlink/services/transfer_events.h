#pragma once

#include "services/ifile_transfer_service.h"

#include <mutex>
#include <string>

namespace Quenta {

struct TransferItem;
struct TransferJob;

// The four callbacks a transfer reports to (put and get events, blocks, progress), owned by the
// file transfer service. Any thread may replace a callback; the reports run on the caller's
// thread (the I/O thread) and call out with the lock released.
class TransferEvents {
public:
    void SetPutEventCallback(TransferEventCallback callback);
    void SetGetEventCallback(TransferEventCallback callback);
    void SetBlockCallback(BlockEventCallback callback);
    void SetProgressCallback(TransferProgressCallback callback);

    void ReportJobBegin(const TransferJob& job, const TransferItem& item);
    // Success and failure are reported once per item; later calls do nothing.
    void ReportJobSuccess(const TransferJob& job, TransferItem& item);
    void ReportJobFailure(const TransferJob& job, TransferItem& item, const std::string& text);
    void ReportProgress(const TransferJob& job, const TransferItem& item, double percent);
    void ReportBlock(const BlockEvent& event);

private:
    TransferEventCallback EventCallback(int kind);

    std::mutex mutex; // guards the four callbacks
    TransferEventCallback putEventCallback;
    TransferEventCallback getEventCallback;
    BlockEventCallback blockCallback;
    TransferProgressCallback progressCallback;
};

} // namespace Quenta
