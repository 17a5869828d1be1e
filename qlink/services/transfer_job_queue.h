#pragma once

#include "services/ifile_transfer_service.h"
#include "services/transfer_job.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Quenta {

// The put and get jobs that wait for their turn, in the order asked; owned by the file transfer
// service. Any thread may add and count; the I/O thread takes jobs out. One plain mutex; nothing
// is called while it is held.
class TransferJobQueue {
public:
    // Queues one job per file for the devices. A repeated request for the same file, device and
    // remote path replaces the waiting one: the replaced items' completions are returned, for the
    // caller to tell them (outside the lock). A local name without a folder is taken under `root`.
    std::vector<TransferCompletion> Add(const std::vector<std::string>& deviceKeys, const TransferFilePairs& files,
                                        uint64_t blockSize, const TransferCompletion& completion, int kind,
                                        const std::string& root);
    // The first waiting job whose devices are all free: not in `busy`, nor in a job waiting ahead
    // of it. A job held back by a busy device does not hold back the jobs of other devices.
    std::unique_ptr<TransferJob> TakeNextStartable(std::unordered_set<std::string> busy);
    TransferJobList TakeAll();
    size_t Count();

private:
    std::mutex mutex; // guards jobs
    TransferJobList jobs;
};

} // namespace Quenta
