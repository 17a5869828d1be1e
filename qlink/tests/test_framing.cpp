// Line framing without a socket.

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
