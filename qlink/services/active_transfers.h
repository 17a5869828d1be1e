#pragma once

#include "services/transfer_job.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

namespace Quenta {

class TcpSocket;

// The running transfer jobs of the file transfer service, which owns it: finding the item a
// connection takes part in, and dropping items and the jobs they leave empty. Confined to the
// driver's I/O thread; it has no lock.
class ActiveTransfers {
public:
    // Which side of which exchange a job plays.
    enum class Role { ServerPut, ServerGet, ClientPut, ClientGet, Any };
    using Found = std::pair<TransferJob*, TransferItem*>;

    TransferJob& Add(std::unique_ptr<TransferJob> job);
    // The first job of the role with an item on the connection (or, with `otherConnections`, on
    // one of the item's other connections to the same address); both null when there is none.
    Found Find(const TcpSocket* connection, Role role, bool otherConnections = false);
    bool Contains(const TransferJob* job) const;
    // The job's items on the connection go (with a null job, none), then every empty job.
    void RemoveItemsOfConnection(TransferJob* job, const TcpSocket* connection);
    // Every item on the connection goes, then every empty job.
    void RemoveConnection(const TcpSocket* connection);
    // Every finished item goes, then every empty job.
    void RemoveFinishedItems();
    void EraseEmptyJobs();
    // The devices that running jobs hold.
    std::unordered_set<std::string> BusyDevices() const;
    size_t Count() const { return jobs.size(); }
    TransferJobList TakeAll();
    // For walking every job; items may be changed, jobs not added or removed while walking.
    TransferJobList& Jobs() { return jobs; }

private:
    TransferJobList jobs;
};

} // namespace Quenta
