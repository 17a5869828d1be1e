// The table of running transfer jobs, with real (unconnected) sockets: which item a
// connection's line belongs to in each role, and what dropping items leaves behind.

#include "services/active_transfers.h"
#include "transport/tcpsocket.h"
#include "transport_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Quenta;
using Role = ActiveTransfers::Role;
using SocketPtr = std::shared_ptr<TcpSocket>;

class ActiveTransfersTest : public TransportTest::SocketFixture {
protected:
    // A job of the role with one item per connection, for the devices named.
    TransferJob& AddJob(Role role, std::vector<std::pair<SocketPtr, std::string>> items)
    {
        auto job = std::make_unique<TransferJob>();
        job->serverRole = role == Role::ServerPut || role == Role::ServerGet;
        job->kind = role == Role::ServerGet || role == Role::ClientGet ? 1 : 0;
        for (auto& [connection, device] : items) {
            auto item = std::make_unique<TransferItem>();
            item->connection = connection;
            item->deviceKey = device;
            job->items.push_back(std::move(item));
        }
        return table.Add(std::move(job));
    }

    TransportTest::RecordingSink sink;
    ActiveTransfers table;
};

TEST_F(ActiveTransfersTest, AConnectionFindsItsItemOnlyInTheRoleAsked)
{
    const SocketPtr a = MakeSocket(true, sink);
    const SocketPtr b = MakeSocket(true, sink);
    const SocketPtr other = MakeSocket(true, sink);
    TransferJob& put = AddJob(Role::ClientPut, {{a, "d1"}, {b, "d2"}});
    TransferJob& served = AddJob(Role::ServerGet, {{a, ""}});
    TransferJob& get = AddJob(Role::ClientGet, {{b, "d3"}});
    get.items[0]->otherConnections.push_back(other);
    struct Case {
        TcpSocket* connection;
        Role role;
        bool others;
        TransferJob* job;
        size_t item;
    };
    const Case cases[] = {
        {a.get(), Role::ClientPut, false, &put, 0},    {b.get(), Role::ClientPut, false, &put, 1},
        {a.get(), Role::ServerGet, false, &served, 0}, {a.get(), Role::Any, false, &put, 0},
        {b.get(), Role::ClientGet, false, &get, 0},    {other.get(), Role::ClientGet, false, nullptr, 0},
        {other.get(), Role::ClientGet, true, &get, 0}, {a.get(), Role::ServerPut, false, nullptr, 0},
        {nullptr, Role::Any, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto [job, item] = table.Find(c.connection, c.role, c.others);
        EXPECT_EQ(job, c.job) << static_cast<int>(c.role);
        EXPECT_EQ(item, c.job ? c.job->items[c.item].get() : nullptr) << static_cast<int>(c.role);
    }
}

TEST_F(ActiveTransfersTest, DroppingItemsDropsTheJobsTheyLeaveEmpty)
{
    const SocketPtr a = MakeSocket(true, sink);
    const SocketPtr b = MakeSocket(true, sink);
    TransferJob& both = AddJob(Role::ClientPut, {{a, "d1"}, {b, "d2"}});
    AddJob(Role::ServerPut, {{a, ""}});
    TransferJob& onlyB = AddJob(Role::ClientGet, {{b, "d3"}});
    EXPECT_EQ(table.BusyDevices(), (std::unordered_set<std::string>{"d1", "d2", "d3"}));

    table.RemoveItemsOfConnection(&both, a.get());
    ASSERT_EQ(table.Count(), 3u);
    ASSERT_EQ(both.items.size(), 1u);
    EXPECT_EQ(both.items[0]->connection, b);

    table.RemoveConnection(a.get()); // the served put goes with its only item
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_TRUE(table.Contains(&both));
    EXPECT_TRUE(table.Contains(&onlyB));

    onlyB.items[0]->finished = true;
    table.RemoveFinishedItems();
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_FALSE(table.Contains(&onlyB));
    EXPECT_EQ(table.BusyDevices(), (std::unordered_set<std::string>{"d2"}));

    TransferJobList taken = table.TakeAll();
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Find(b.get(), Role::Any).first, nullptr);
}

} // namespace
