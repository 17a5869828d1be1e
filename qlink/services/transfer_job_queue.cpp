#include "services/transfer_job_queue.h"

#include <algorithm>

namespace Quenta {

namespace {

std::unique_ptr<TransferItem> NewItem(const std::string& deviceKey, const std::string& remotePath,
                                      const TransferCompletion& completion)
{
    auto item = std::make_unique<TransferItem>();
    item->deviceKey = deviceKey;
    item->remotePath = remotePath;
    item->completion = completion;
    return item;
}

std::unique_ptr<TransferJob> NewJob(const std::string& localPath, int kind, uint64_t blockSize)
{
    auto job = std::make_unique<TransferJob>();
    job->localPath = localPath;
    job->kind = kind;
    job->blockSize = blockSize;
    job->rawBytesPerBlock = blockSize / 4 * 3;
    return job;
}

bool HasDevice(const std::vector<std::unique_ptr<TransferItem>>& items, const std::string& key)
{
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item->deviceKey == key; });
}

} // namespace

std::vector<TransferCompletion> TransferJobQueue::Add(const std::vector<std::string>& deviceKeys,
                                                      const TransferFilePairs& files, uint64_t blockSize,
                                                      const TransferCompletion& completion, int kind,
                                                      const std::string& root)
{
    std::vector<TransferCompletion> replaced;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [local, remoteName] : files) {
        // A structured binding is not captured by the lambdas below in every compiler (clang 14).
        const std::string& remote = remoteName;
        std::string localPath = local;
        if (localPath.find_first_of("/\\") == std::string::npos && !root.empty())
            localPath = root + "/" + localPath;
        auto newJob = [&](const std::vector<std::string>& keys) {
            auto job = NewJob(localPath, kind, blockSize);
            for (const auto& key : keys)
                job->items.push_back(NewItem(key, remote, completion));
            jobs.push_back(std::move(job));
        };
        auto sameFile = [&](const std::unique_ptr<TransferJob>& job) {
            return job->kind == kind && job->localPath == localPath;
        };
        if (std::none_of(jobs.begin(), jobs.end(), sameFile)) {
            newJob(deviceKeys);
            continue;
        }
        // A repeated request replaces the waiting one; its caller learns of it.
        for (auto& job : jobs) {
            if (!sameFile(job))
                continue;
            auto& items = job->items;
            for (auto it = items.begin(); it != items.end();) {
                if ((*it)->remotePath == remote &&
                    std::find(deviceKeys.begin(), deviceKeys.end(), (*it)->deviceKey) != deviceKeys.end()) {
                    if ((*it)->completion)
                        replaced.push_back((*it)->completion);
                    it = items.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::vector<TransferJob*> sameSize;
        for (auto& job : jobs)
            if (sameFile(job) && job->blockSize == blockSize)
                sameSize.push_back(job.get());
        if (sameSize.empty()) {
            newJob(deviceKeys);
            continue;
        }
        std::vector<std::unique_ptr<TransferItem>> collected;
        std::vector<std::string> placed; // a device joins one job only
        for (TransferJob* job : sameSize) {
            for (const auto& key : deviceKeys) {
                if (std::find(placed.begin(), placed.end(), key) != placed.end())
                    continue;
                if (!HasDevice(job->items, key)) {
                    placed.push_back(key);
                    job->items.push_back(NewItem(key, remote, completion));
                    collected.erase(std::remove_if(collected.begin(), collected.end(),
                                                   [&](const auto& item) { return item->deviceKey == key; }),
                                    collected.end());
                } else if (!HasDevice(collected, key)) {
                    collected.push_back(NewItem(key, remote, completion));
                }
            }
        }
        if (!collected.empty()) {
            auto job = NewJob(localPath, kind, blockSize);
            job->items = std::move(collected);
            jobs.push_back(std::move(job));
        }
    }
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto& job) { return job->items.empty(); }),
               jobs.end());
    return replaced;
}

std::unique_ptr<TransferJob> TransferJobQueue::TakeNextStartable(std::unordered_set<std::string> busy)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto waiting = jobs.begin(); waiting != jobs.end(); ++waiting) {
        const auto& items = (*waiting)->items;
        const bool free = std::none_of(items.begin(), items.end(), [&busy](const auto& item) {
            return !item->deviceKey.empty() && busy.count(item->deviceKey) != 0;
        });
        if (free) {
            std::unique_ptr<TransferJob> job = std::move(*waiting);
            jobs.erase(waiting);
            return job;
        }
        // A device takes one transfer at a time, in the order asked.
        for (const auto& item : items)
            if (!item->deviceKey.empty())
                busy.insert(item->deviceKey);
    }
    return nullptr;
}

TransferJobList TransferJobQueue::TakeAll()
{
    std::lock_guard<std::mutex> lock(mutex);
    TransferJobList taken = std::move(jobs);
    jobs.clear();
    return taken;
}

size_t TransferJobQueue::Count()
{
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.size();
}

} // namespace Quenta
