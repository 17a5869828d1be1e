// Line framing without a socket.

#include "allocation_counter.h"
#include "transport/lineframer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quenta;

namespace {

std::vector<std::string> Drain(LineFramer& framer)
{
    std::vector<std::string> lines;
    std::string line;
    while (framer.NextLine(line))
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(LineFramer, SeveralLinesInOneRead)
{
    LineFramer framer;
    framer.Append("get {\"a\":1}\n@set\r\nping");
    EXPECT_EQ(Drain(framer), (std::vector<std::string>{"get {\"a\":1}\n", "@set\r\n"}));
    EXPECT_EQ(framer.Pending(), 4u);
    framer.Append("\n");
    EXPECT_EQ(Drain(framer), (std::vector<std::string>{"ping\n"}));
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(LineFramer, LineSplitAtEveryPosition)
{
    const std::string stream = "first line\nsecond {\"x\":[1,2]}\n\nthird\n";
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        LineFramer framer;
        std::vector<std::string> lines;
        framer.Append(stream.substr(0, cut));
        for (auto& l : Drain(framer))
            lines.push_back(l);
        framer.Append(stream.substr(cut));
        for (auto& l : Drain(framer))
            lines.push_back(l);
        EXPECT_EQ(lines, (std::vector<std::string>{"first line\n", "second {\"x\":[1,2]}\n", "\n", "third\n"}))
            << "cut at " << cut;
    }
}

TEST(LineFramer, ByteByByteKeepsOrder)
{
    std::string stream;
    for (int i = 0; i < 200; ++i)
        stream += "line " + std::to_string(i) + "\n";
    LineFramer framer;
    std::vector<std::string> lines;
    for (char c : stream) {
        framer.Append(&c, 1);
        for (auto& l : Drain(framer))
            lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lines[i], "line " + std::to_string(i) + "\n");
}

TEST(LineFramer, OverlongPartialLineIsReported)
{
    LineFramer framer(100);
    framer.Append(std::string(100, 'x'));
    EXPECT_TRUE(Drain(framer).empty());
    EXPECT_FALSE(framer.Overflowed()); // exactly the limit is still legal
    framer.Append("y");
    EXPECT_TRUE(framer.Overflowed());

    // A complete long line followed by a short tail is fine: only the unfinished part counts.
    LineFramer other(100);
    other.Append(std::string(150, 'z') + "\nshort");
    EXPECT_EQ(Drain(other).size(), 1u);
    EXPECT_FALSE(other.Overflowed());

    EXPECT_EQ(LineFramer::kDefaultMaxLine, 256ull * 1024 * 1024 + 64 * 1024);
}

TEST(LineFramer, TrimFrontDropsBlanksAndControls)
{
    EXPECT_EQ(LineFramer::TrimFront(" \t\x01\x7f"
                                    "get\n"),
              "get\n");
    EXPECT_EQ(LineFramer::TrimFront("\r\n"), "");
    EXPECT_EQ(LineFramer::TrimFront("   \n"), "");
    EXPECT_EQ(LineFramer::TrimFront("@x y\n"), "@x y\n");
}

// A long line arrives in many reads. Its start is kept in pieces, so growing it copies nothing
// already held; it is put together once: about twice its size at the peak, never three times.
TEST(LineFramer, LongLineIsPutTogetherOnce)
{
    const std::size_t size = 33u << 20; // just past a power of two, where doubling growth is worst
    std::string body(size, 'b');
    body[0] = '{';
    body.back() = '\n';
    const int64_t before = AllocationCounter::Current();
    AllocationCounter::ResetPeak();
    std::string line;
    {
        LineFramer framer;
        const std::size_t read = 65535;
        std::size_t lines = 0;
        for (std::size_t at = 0; at < body.size(); at += read) {
            framer.Append(body.data() + at, std::min(read, body.size() - at));
            while (framer.NextLine(line))
                ++lines;
            EXPECT_LE(framer.Pending(), size);
        }
        EXPECT_EQ(lines, 1u);
    }
    EXPECT_TRUE(line == body);
    const int64_t peak = AllocationCounter::Peak() - before;
    EXPECT_LT(peak, static_cast<int64_t>(size) * 23 / 10) << "peak " << peak << " for a line of " << size;
}

TEST(LineFramer, LinesAcrossPieceBoundariesStayWhole)
{
    const std::size_t piece = LineFramer::kPieceSize;
    const std::vector<std::string> sent = {std::string(piece - 1, 'a') + "\n", std::string(piece, 'b') + "\n",
                                           std::string(3 * piece + 7, 'c') + "\n", "short\n"};
    std::string stream;
    for (const auto& l : sent)
        stream += l;
    for (std::size_t read : {std::size_t{4096}, std::size_t{65535}, piece + 3}) {
        LineFramer framer;
        std::vector<std::string> got;
        std::string line;
        for (std::size_t at = 0; at < stream.size(); at += read) {
            framer.Append(stream.data() + at, std::min(read, stream.size() - at));
            while (framer.NextLine(line))
                got.push_back(line);
        }
        EXPECT_TRUE(got == sent) << "reads of " << read;
        EXPECT_EQ(framer.Pending(), 0u);
    }
}

// At the switch to TLS the complete lines already read still count; what follows the last of
// them cannot be the start of a plaintext line.
TEST(LineFramer, DropUnfinishedKeepsCompleteLines)
{
    LineFramer framer;
    framer.Append("starttls\nget {}\n\x16\x03\x01partial");
    std::string line;
    ASSERT_TRUE(framer.NextLine(line));
    EXPECT_EQ(line, "starttls\n");
    framer.DropUnfinished();
    EXPECT_EQ(Drain(framer), (std::vector<std::string>{"get {}\n"}));
    EXPECT_EQ(framer.Pending(), 0u);

    LineFramer only;
    only.Append("no newline yet");
    only.DropUnfinished();
    EXPECT_EQ(only.Pending(), 0u);
    only.Append("fresh\n");
    EXPECT_EQ(Drain(only), (std::vector<std::string>{"fresh\n"}));
}
