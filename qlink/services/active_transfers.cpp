#include "services/active_transfers.h"

#include <algorithm>

namespace Quenta {

namespace {

bool MatchesRole(const TransferJob& job, ActiveTransfers::Role role)
{
    switch (role) {
    case ActiveTransfers::Role::ServerPut:
        return job.serverRole && job.kind == 0;
    case ActiveTransfers::Role::ServerGet:
        return job.serverRole && job.kind == 1;
    case ActiveTransfers::Role::ClientPut:
        return !job.serverRole && job.kind == 0;
    case ActiveTransfers::Role::ClientGet:
        return !job.serverRole && job.kind == 1;
    default:
        return true;
    }
}

template <class Drop>
void EraseItems(TransferJob& job, Drop drop)
{
    auto& items = job.items;
    items.erase(std::remove_if(items.begin(), items.end(), drop), items.end());
}

} // namespace

TransferJob& ActiveTransfers::Add(std::unique_ptr<TransferJob> job)
{
    jobs.push_back(std::move(job));
    return *jobs.back();
}

ActiveTransfers::Found ActiveTransfers::Find(const TcpSocket* connection, Role role, bool otherConnections)
{
    if (!connection)
        return {nullptr, nullptr};
    for (auto& job : jobs) {
        if (!MatchesRole(*job, role))
            continue;
        for (auto& item : job->items) {
            if (item->connection.get() == connection)
                return {job.get(), item.get()};
            if (otherConnections)
                for (const auto& other : item->otherConnections)
                    if (other.get() == connection)
                        return {job.get(), item.get()};
        }
    }
    return {nullptr, nullptr};
}

bool ActiveTransfers::Contains(const TransferJob* job) const
{
    return std::any_of(jobs.begin(), jobs.end(), [job](const auto& each) { return each.get() == job; });
}

void ActiveTransfers::RemoveItemsOfConnection(TransferJob* job, const TcpSocket* connection)
{
    if (job)
        EraseItems(*job, [connection](const auto& item) { return item->connection.get() == connection; });
    EraseEmptyJobs();
}

void ActiveTransfers::RemoveConnection(const TcpSocket* connection)
{
    for (auto& job : jobs)
        EraseItems(*job, [connection](const auto& item) { return item->connection.get() == connection; });
    EraseEmptyJobs();
}

void ActiveTransfers::RemoveFinishedItems()
{
    for (auto& job : jobs)
        EraseItems(*job, [](const auto& item) { return item->finished; });
    EraseEmptyJobs();
}

void ActiveTransfers::EraseEmptyJobs()
{
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto& job) { return job->items.empty(); }),
               jobs.end());
}

std::unordered_set<std::string> ActiveTransfers::BusyDevices() const
{
    std::unordered_set<std::string> busy;
    for (const auto& job : jobs)
        for (const auto& item : job->items)
            if (!item->deviceKey.empty())
                busy.insert(item->deviceKey);
    return busy;
}

TransferJobList ActiveTransfers::TakeAll()
{
    TransferJobList taken = std::move(jobs);
    jobs.clear();
    return taken;
}

} // namespace Quenta
