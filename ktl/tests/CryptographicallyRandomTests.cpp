#include "ktl/random/CryptographicRandomGenerator.h"
#include "ktl/random/CryptographicallyRandomNumber.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// A seed source that the test controls: the k-th request (from 0) gets
// byte n = 31n + 17k + 5 (mod 256).
unsigned s_seedRequests;

void fillFixedSeed(std::span<uint8_t> buffer)
{
    EXPECT_EQ(buffer.size(), 128u);
    for (size_t n = 0; n < buffer.size(); ++n)
        buffer[n] = static_cast<uint8_t>(n * 31 + s_seedRequests * 17 + 5);
    ++s_seedRequests;
}

using FixedGenerator = KTL::CryptographicRandomGeneratorWithSource<fillFixedSeed>;

class CryptographicRandomGenerator : public testing::Test {
protected:
    void SetUp() override { s_seedRequests = 0; }

    // The next bytes of the keystream in the order they are produced.
    static std::vector<uint8_t> drawInOrder(FixedGenerator& generator, size_t count)
    {
        std::vector<uint8_t> bytes(count);
        generator.fillBytes(bytes);
        std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
};

TEST_F(CryptographicRandomGenerator, FirstDrawSeedsAndGivesAFixedSequence)
{
    FixedGenerator generator;
    EXPECT_EQ(s_seedRequests, 0u);
    // Worked out independently from the identity start, the keying with the
    // 128 seed bytes and the 256 discarded bytes.
    EXPECT_EQ(generator.randomNumber(), 0x8702dc78u);
    EXPECT_EQ(s_seedRequests, 1u);

    std::vector<uint8_t> expected { 0xd5, 0x33, 0x50, 0xb6 };
    uint8_t buffer[4];
    generator.fillBytes(buffer);
    // Filled from the end toward the start.
    EXPECT_EQ(buffer[3], expected[0]);
    EXPECT_EQ(buffer[2], expected[1]);
    EXPECT_EQ(buffer[1], expected[2]);
    EXPECT_EQ(buffer[0], expected[3]);
    EXPECT_EQ(s_seedRequests, 1u);
}

TEST_F(CryptographicRandomGenerator, NumberAndBytesShareOneStream)
{
    FixedGenerator numbers;
    std::vector<uint32_t> drawn;
    for (unsigned round = 0; round < 64; ++round)
        drawn.push_back(numbers.randomNumber());

    // The same seed for the second generator.
    s_seedRequests = 0;
    FixedGenerator bytes;
    for (uint32_t number : drawn) {
        uint8_t buffer[4];
        bytes.fillBytes(buffer);
        ASSERT_EQ(buffer[3], number >> 24);
        ASSERT_EQ(buffer[2], (number >> 16) & 0xff);
        ASSERT_EQ(buffer[1], (number >> 8) & 0xff);
        ASSERT_EQ(buffer[0], number & 0xff);
    }

    // An empty buffer takes nothing from the stream.
    uint8_t untouched = 0x5a;
    bytes.fillBytes(std::span<uint8_t>(&untouched, 0));
    EXPECT_EQ(untouched, 0x5a);
    EXPECT_EQ(numbers.randomNumber(), bytes.randomNumber());
}

TEST_F(CryptographicRandomGenerator, EmptyFirstRequestDoesNotSeed)
{
    FixedGenerator generator;
    generator.fillBytes({});
    EXPECT_EQ(s_seedRequests, 0u);
    EXPECT_EQ(generator.randomNumber(), 0x8702dc78u);
}

TEST_F(CryptographicRandomGenerator, ReseedsAfterEvery1600000Bytes)
{
    FixedGenerator generator;
    std::vector<uint8_t> stream = drawInOrder(generator, 1600000);
    EXPECT_EQ(s_seedRequests, 1u);
    EXPECT_EQ(stream[1599998], 0xec);
    EXPECT_EQ(stream[1599999], 0x90);

    // The byte that triggers the reseeding already comes from the new state
    // (without the reseeding it would be 0xbf, 0xa3).
    std::vector<uint8_t> next = drawInOrder(generator, 2);
    EXPECT_EQ(s_seedRequests, 2u);
    EXPECT_EQ(next[0], 0x36);
    EXPECT_EQ(next[1], 0x64);

    // The next reseeding comes 1,600,000 bytes after that one.
    drawInOrder(generator, 1600000 - 2);
    EXPECT_EQ(s_seedRequests, 2u);
    generator.randomNumber();
    EXPECT_EQ(s_seedRequests, 3u);
}

TEST(CryptographicallyRandomNumber, ProcessGeneratorGivesVaryingValues)
{
    std::vector<uint32_t> numbers;
    for (unsigned i = 0; i < 32; ++i)
        numbers.push_back(cryptographicallyRandomNumber());
    std::sort(numbers.begin(), numbers.end());
    // 32 draws of 32 bits repeat one with a chance of about 2^-23.
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());

    uint8_t seen[64] = {};
    for (unsigned draw = 0; draw < 16; ++draw) {
        uint8_t buffer[64] = {};
        fillCryptographicallyRandomBytes(buffer);
        for (size_t i = 0; i < sizeof(buffer); ++i)
            seen[i] |= buffer[i];
    }
    for (size_t i = 0; i < sizeof(seen); ++i)
        EXPECT_NE(seen[i], 0) << i;
}

TEST(CryptographicallyRandomNumber, ConcurrentDrawsTakeDistinctBytes)
{
    // Every draw holds the lock, so no two threads read the same stream
    // positions: repeats among 2,000 values of 32 bits stay as rare as chance
    // makes them (about one run in 2,000 has one).
    constexpr unsigned threadCount = 4;
    constexpr unsigned drawsPerThread = 500;
    std::vector<std::vector<uint32_t>> results(threadCount);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&results, t] {
            for (unsigned i = 0; i < drawsPerThread; ++i) {
                if (i % 2)
                    results[t].push_back(cryptographicallyRandomNumber());
                else {
                    uint8_t bytes[4];
                    fillCryptographicallyRandomBytes(bytes);
                    results[t].push_back(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<uint32_t> all;
    for (auto& result : results)
        all.insert(all.end(), result.begin(), result.end());
    ASSERT_EQ(all.size(), threadCount * drawsPerThread);
    std::sort(all.begin(), all.end());
    size_t distinct = static_cast<size_t>(std::unique(all.begin(), all.end()) - all.begin());
    EXPECT_GE(distinct, all.size() - 2);
}

} // namespace
