/*
 * Checks the block pools that serve the engine's objects, first through the shared functions and
 * then through whole interpreters. Each block size has its own pool, which grows in chunks of 64
 * blocks and disappears with its last live block; the registry disappears with its last pool.
 * Tests using the shared set therefore have to release what they allocate, with the same size, or
 * the next test fails in its set-up. The last cases give interpreters private sets, which must
 * outlive them.
 */
#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"
#include "runtime/fixed_size_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sizes no engine class has, so these pools belong to the test alone.
constexpr std::size_t kSize = 1000;

class PoolTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a leak shows up in the test after
    // the one that caused it.
    void SetUp() override
    {
        // Every earlier test released what it took: the registry starts empty.
        ASSERT_TRUE(scriptpool::poolSizes().empty()) << "a pool outlived its objects";
    }
};

TEST_F(PoolTest, OneBlockMakesOneChunkWithTheRestFree)
{
    void* first = scriptpool::allocate(kSize);
    auto info = scriptpool::info(kSize);
    EXPECT_TRUE(info.exists);
    EXPECT_EQ(info.chunks, 1);
    EXPECT_EQ(info.blocksInUse, 1);
    // The chunk holds 64 blocks and one is handed out, which leaves 63.
    EXPECT_EQ(info.freeBlocks, 63);
    // Block 0 first, then the free list in address order.
    void* second = scriptpool::allocate(kSize);
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + kSize);
    scriptpool::release(second, kSize);
    scriptpool::release(first, kSize);
}

TEST_F(PoolTest, SixtyFifthLiveBlockMakesASecondChunk)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(scriptpool::allocate(kSize));
    EXPECT_EQ(scriptpool::info(kSize).chunks, 1);
    EXPECT_EQ(scriptpool::info(kSize).freeBlocks, 0);
    // The first chunk is exhausted, so this request adds another 64 blocks and takes one of them.
    blocks.push_back(scriptpool::allocate(kSize));
    EXPECT_EQ(scriptpool::info(kSize).chunks, 2);
    EXPECT_EQ(scriptpool::info(kSize).freeBlocks, 63);
    EXPECT_EQ(scriptpool::info(kSize).blocksInUse, 65);
    for (void* block : blocks)
        scriptpool::release(block, kSize);
}

TEST_F(PoolTest, ReleasedBlocksComeBackMostRecentFirst)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i)
        blocks.push_back(scriptpool::allocate(kSize));
    // The free list is last in, first out: releasing 2, 0, 4 hands them back as 4, 0, 2.
    for (int i : {2, 0, 4})
        scriptpool::release(blocks[i], kSize);
    EXPECT_EQ(scriptpool::allocate(kSize), blocks[4]);
    EXPECT_EQ(scriptpool::allocate(kSize), blocks[0]);
    EXPECT_EQ(scriptpool::allocate(kSize), blocks[2]);
    // The three blocks taken again are the same addresses, so the vector still names all five live
    // blocks once.
    for (void* block : blocks)
        scriptpool::release(block, kSize);
}

TEST_F(PoolTest, LastReleaseFreesThePoolAndWithTheLastPoolTheVector)
{
    void* a = scriptpool::allocate(kSize);
    void* b = scriptpool::allocate(2 * kSize);
    scriptpool::release(a, kSize);
    EXPECT_FALSE(scriptpool::info(kSize).exists);
    EXPECT_TRUE(scriptpool::registryExists());
    scriptpool::release(b, 2 * kSize);
    EXPECT_FALSE(scriptpool::registryExists());
    // A new allocation starts from scratch.
    void* c = scriptpool::allocate(kSize);
    EXPECT_EQ(scriptpool::info(kSize).chunks, 1);
    scriptpool::release(c, kSize);
}

TEST_F(PoolTest, SizesMetOutOfOrderStaySorted)
{
    std::vector<std::pair<void*, std::size_t>> blocks;
    // The size is kept beside each block because release finds the pool by it. The request for 3
    // bytes ends up in the 8-byte pool both ways.
    for (std::size_t size : {3000u, 1000u, 2000u, 3u, 1500u})
        blocks.emplace_back(scriptpool::allocate(size), size);
    // Blocks under 8 bytes are served by the 8-byte pool.
    EXPECT_EQ(scriptpool::poolSizes(), (std::vector<std::size_t>{8, 1000, 1500, 2000, 3000}));
    for (auto [block, size] : blocks)
        scriptpool::release(block, size);
}

TEST_F(PoolTest, NullReleaseLeavesLiveBlocksAndEmptiesAnIdlePool)
{
    void* a = scriptpool::allocate(kSize);
    // A null release must not lower the count of blocks in use, or the pool would vanish under the
    // live block.
    scriptpool::release(nullptr, kSize);
    EXPECT_EQ(scriptpool::info(kSize).blocksInUse, 1);
    scriptpool::release(a, kSize);
    EXPECT_FALSE(scriptpool::info(kSize).exists);
    // A null release for a size without pool changes nothing.
    scriptpool::release(nullptr, kSize);
    EXPECT_FALSE(scriptpool::registryExists());
}

#ifndef NDEBUG
TEST_F(PoolTest, ReleasingASizeWithoutPoolIsAFault)
{
    void* a = scriptpool::allocate(kSize);
    // The death check runs the statement in a child process, so in this process the block is still
    // live and needs its proper release.
    EXPECT_DEATH(scriptpool::release(a, 2 * kSize), "no pool");
    scriptpool::release(a, kSize);
}
#endif

TEST_F(PoolTest, ThreadsShareThePoolsSafely)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::vector<void*> blocks;
            // Even and odd threads use 1000 and 1008 bytes, so four threads compete for each pool.
            // Taking 70 blocks per round exceeds one chunk and keeps pools growing and shrinking.
            const std::size_t size = kSize + 8 * static_cast<std::size_t>(t % 2);
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < 70; ++i) {
                    auto* block = static_cast<int*>(scriptpool::allocate(size));
                    *block = t;
                    blocks.push_back(block);
                }
                for (void* block : blocks) {
                    // A block handed to two threads at once would carry the other thread's number.
                    ASSERT_EQ(*static_cast<int*>(block), t);
                    scriptpool::release(block, size);
                }
                blocks.clear();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(scriptpool::registryExists());
}

TEST_F(PoolTest, AnInterpreterGivesBackEveryBlock)
{
    {
        CTinyJS js;
        CScriptVarPtr object = js.makeObject();
        // The object refers to itself, so dropping the local handle cannot bring its reference
        // count to zero; the interpreter has to break the cycle when it is destroyed.
        object->addProperty("self", object);
        if (!scriptpool::bypassed()) {
            EXPECT_FALSE(scriptpool::poolSizes().empty());
        }
    }
    EXPECT_TRUE(scriptpool::poolSizes().empty());
}

// An interpreter handed a set of pools of its own makes its values, their links and its natives'
// records there, and the set is empty again once the interpreter is gone.
TEST_F(PoolTest, AnInterpreterHandedItsOwnPoolsServesItsValuesFromThem)
{
    if (scriptpool::bypassed())
        GTEST_SKIP() << "engine objects bypass the pools in this build";
    auto inUse = [](const scriptpool::BlockPools& set) {
        int total = 0;
        for (std::size_t size : set.poolSizes())
            total += set.info(size).blocksInUse;
        return total;
    };
    // Declared outside the inner scope, because the interpreter gives its blocks back to this set
    // while being destroyed.
    scriptpool::BlockPools own;
    {
        CScriptConfiguration configuration;
        configuration.pools = &own;
        CTinyJS js(configuration);
        EXPECT_GT(inUse(own), 0) << "the built-in environment";
        EXPECT_TRUE(scriptpool::poolSizes().empty()) << "nothing of the interpreter's own in the shared set";
        // The built-in environment already occupies blocks, so growth is measured against this
        // count.
        const int before = inUse(own);
        {
            CScriptVarPtr object = js.makeObject();
            object->addProperty("text", js.makeString("made by the interpreter"));
            EXPECT_GT(inUse(own), before);
            EXPECT_TRUE(scriptpool::poolSizes().empty());
        }
        EXPECT_EQ(runScriptDescribed(js, "var o = { a: [1, 2, 3] }; o.a.join('-')"), "string: 1-2-3");
    }
    EXPECT_FALSE(own.registryExists()) << "a block outlived its interpreter";
    EXPECT_TRUE(scriptpool::poolSizes().empty());
}

// Interpreters with sets of their own run side by side on their own threads.
TEST_F(PoolTest, InterpretersWithTheirOwnPoolsRunSideBySide)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates and each thread writes just
    // its own element.
    std::vector<std::string> outcomes(4);
    for (std::size_t t = 0; t < outcomes.size(); ++t)
        threads.emplace_back([t, &outcomes] {
            scriptpool::BlockPools own;
            CScriptConfiguration configuration;
            configuration.pools = &own;
            {
                CTinyJS js(configuration);
                // Each of the 2000 rounds appends two digits, i % 10 and i % 7, which gives a
                // length of 4000.
                outcomes[t] = runScriptDescribed(
                    js, "var s = ''; for (var i = 0; i < 2000; i++) s += [i % 10, {n: i}.n % 7].join(''); s.length");
            }
            if (own.registryExists())
                outcomes[t] += " (a block outlived its interpreter)";
        });
    for (auto& thread : threads)
        thread.join();
    for (const std::string& outcome : outcomes)
        EXPECT_EQ(outcome, "number: 4000");
}

} // namespace
