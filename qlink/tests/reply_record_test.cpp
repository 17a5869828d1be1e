// The record of redundant links: the first copy is handled, the second waits for the reply or
// is answered from it, reply copies are dropped, and the record stays bounded.

#include "driver/reply_record.h"
#include "transport/tcpsocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using Quenta::ReplyRecord;

namespace {

class ReplyRecordTest : public ::testing::Test {
protected:
    std::shared_ptr<Quenta::TcpSocket> MakeConnection()
    {
        return std::make_shared<Quenta::TcpSocket>(io, tls, false, 0, true);
    }

    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls};
    ReplyRecord record;
    std::string replay;
};

} // namespace

TEST_F(ReplyRecordTest, TheSecondCopyWaitsForTheReplyAndGetsIt)
{
    const auto first = MakeConnection();
    const auto second = MakeConnection();
    EXPECT_FALSE(record.SeenBefore("id-1", false, first, "a", replay));
    EXPECT_TRUE(record.SeenBefore("id-1", false, second, "b", replay));
    EXPECT_TRUE(replay.empty());

    const auto waiting = record.Record("id-1", "@get {}\n");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.front().first, second.get());
    EXPECT_EQ(waiting.front().second, second);
    // The reply is recorded once.
    EXPECT_TRUE(record.Record("id-1", "@get {\"again\":1}\n").empty());
}

TEST_F(ReplyRecordTest, ASecondCopyAfterTheReplyIsAnsweredFromTheRecordAndEndsTheEntry)
{
    const auto connection = MakeConnection();
    EXPECT_FALSE(record.SeenBefore("id-2", false, connection, "a", replay));
    EXPECT_TRUE(record.Record("id-2", "@poll {}\n").empty());
    EXPECT_TRUE(record.SeenBefore("id-2", false, connection, "b", replay));
    EXPECT_EQ(replay, "@poll {}\n");
    EXPECT_EQ(record.Count(), 0u);
    // Gone: the next copy of that id starts a new entry.
    EXPECT_FALSE(record.SeenBefore("id-2", false, connection, "c", replay));
}

TEST_F(ReplyRecordTest, TheSecondCopyOfAReplyIsDroppedAndUnknownIdsRecordNothing)
{
    EXPECT_FALSE(record.SeenBefore("id-3", true, nullptr, "a", replay));
    EXPECT_TRUE(record.SeenBefore("id-3", true, nullptr, "b", replay));
    EXPECT_TRUE(replay.empty());
    EXPECT_EQ(record.Count(), 0u);
    EXPECT_TRUE(record.Record("never-seen", "@x {}\n").empty());
    EXPECT_TRUE(record.Record("", "@x {}\n").empty());
    EXPECT_EQ(record.Count(), 0u);
}

TEST_F(ReplyRecordTest, AWaitingConnectionThatIsGoneGetsNothing)
{
    EXPECT_FALSE(record.SeenBefore("id-4", false, MakeConnection(), "a", replay));
    auto second = MakeConnection();
    EXPECT_TRUE(record.SeenBefore("id-4", false, second, "b", replay));
    second.reset();
    EXPECT_TRUE(record.Record("id-4", "@get {}\n").empty());
}

TEST_F(ReplyRecordTest, NeverHoldsMoreThanItsLimit)
{
    for (std::size_t i = 0; i < ReplyRecord::kMaxEntries + 100; ++i)
        EXPECT_FALSE(record.SeenBefore("id-" + std::to_string(i), false, nullptr, "a", replay));
    EXPECT_LE(record.Count(), ReplyRecord::kMaxEntries);
    // The oldest went first: its next copy is a first copy again, the newest is still known.
    EXPECT_FALSE(record.SeenBefore("id-0", false, nullptr, "a", replay));
    EXPECT_TRUE(record.SeenBefore("id-" + std::to_string(ReplyRecord::kMaxEntries + 99), false, nullptr, "b", replay));
}
