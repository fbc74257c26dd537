#include "ktl/containers/BitVector.h"
#include "ktl/containers/FastBitVector.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <vector>

namespace {

// The out-of-line storage read straight from the word: bit count, then words.
struct Storage {
    uint64_t numBits;
    std::vector<uint64_t> words;
};

Storage storageOf(const BitVector& vector)
{
    EXPECT_FALSE(vector.bitsOrPointer() >> 63);
    auto* header = reinterpret_cast<const uint64_t*>(vector.bitsOrPointer() << 1);
    return { header[0], std::vector<uint64_t>(header + 1, header + 1 + header[0] / 64) };
}

struct Random {
    uint64_t state;
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::set<size_t> bits(size_t limit)
    {
        std::set<size_t> result;
        for (size_t i = 0; i < limit; ++i) {
            if (next() % 3 == 0)
                result.insert(i);
        }
        return result;
    }
};

std::set<size_t> setBits(const BitVector& vector)
{
    std::set<size_t> result;
    for (size_t bit : vector)
        result.insert(bit);
    std::set<size_t> visited;
    vector.forEachSetBit([&](size_t bit) { visited.insert(bit); });
    EXPECT_EQ(visited, result);
    for (size_t i = 0; i < vector.size() + 70; ++i)
        EXPECT_EQ(vector.get(i), result.count(i) == 1) << i;
    EXPECT_EQ(vector.bitCount(), result.size());
    EXPECT_EQ(vector.isEmpty(), result.empty());
    return result;
}

// The forms a vector can take: inline, or out of line with this many bits.
constexpr size_t inlineForm = SIZE_MAX;
const size_t forms[] = { inlineForm, 0, 64, 128, 256 };

BitVector vectorOf(size_t form, const std::set<size_t>& bits)
{
    BitVector vector;
    if (form != inlineForm)
        vector.resizeOutOfLine(form);
    for (size_t bit : bits)
        vector.quickSet(bit);
    return vector;
}

TEST(BitVectorTest, InlineWordThenOutOfLineStorage)
{
    BitVector vector;
    EXPECT_EQ(vector.bitsOrPointer(), 0x8000000000000000u);
    EXPECT_TRUE(vector.isInline());
    EXPECT_EQ(vector.size(), 63u);
    EXPECT_FALSE(vector.set(0));
    EXPECT_TRUE(vector.set(0));
    EXPECT_FALSE(vector.set(62));
    EXPECT_EQ(vector.bitsOrPointer(), 0xC000000000000001u);
    EXPECT_FALSE(vector.get(63));
    EXPECT_FALSE(vector.clear(63));
    EXPECT_TRUE(vector.isInline());

    // Bit 63 does not fit the word: 64 bits out of line, the old bits in word 0.
    EXPECT_FALSE(vector.set(63));
    EXPECT_FALSE(vector.isInline());
    Storage storage = storageOf(vector);
    EXPECT_EQ(storage.numBits, 64u);
    EXPECT_EQ(storage.words, (std::vector<uint64_t> { 0xC000000000000001u }));
    EXPECT_EQ(vector.size(), 64u);

    // Growing for a bit rounds the count up to whole words.
    EXPECT_FALSE(vector.set(200));
    storage = storageOf(vector);
    EXPECT_EQ(storage.numBits, 256u);
    EXPECT_EQ(storage.words, (std::vector<uint64_t> { 0xC000000000000001u, 0, 0, uint64_t(1) << 8 }));
    EXPECT_TRUE(vector.clear(200));
    EXPECT_FALSE(vector.clear(200));
    EXPECT_FALSE(vector.get(100000));
    EXPECT_EQ(vector.size(), 256u);

    BitVector sized(64);
    EXPECT_EQ(storageOf(sized).numBits, 64u);
    EXPECT_TRUE(BitVector(63).isInline());
    vector.clearAll();
    EXPECT_EQ(storageOf(vector).words, std::vector<uint64_t>(4, 0));
    EXPECT_EQ(vector.size(), 256u);
}

TEST(BitVectorTest, ResizeOutOfLineShiftsWholeWords)
{
    BitVector vector;
    vector.set(0);
    vector.set(2);
    vector.resizeOutOfLine(128, 1);
    Storage storage = storageOf(vector);
    EXPECT_EQ(storage.numBits, 128u);
    EXPECT_EQ(storage.words, (std::vector<uint64_t> { 0, 0b101 }));

    vector.set(127);
    vector.resizeOutOfLine(300, 2);
    storage = storageOf(vector);
    EXPECT_EQ(storage.numBits, 320u);
    EXPECT_EQ(storage.words, (std::vector<uint64_t> { 0, 0, 0, 0x8000000000000005u, 0 }));

    // Without a shift, fewer bits keep the leading words.
    vector.resizeOutOfLine(200);
    EXPECT_EQ(storageOf(vector).words, (std::vector<uint64_t> { 0, 0, 0, 0x8000000000000005u }));
    vector.resizeOutOfLine(1);
    EXPECT_EQ(storageOf(vector).numBits, 64u);
    vector.resizeOutOfLine(0);
    EXPECT_EQ(storageOf(vector).numBits, 0u);
    EXPECT_EQ(vector.size(), 0u);
    EXPECT_FALSE(vector.get(0));
    EXPECT_TRUE(vector.isEmpty());
    EXPECT_EQ(vector.findBit(0, false), 0u);
    // An empty out-of-line vector grows like any other.
    EXPECT_FALSE(vector.set(5));
    EXPECT_EQ(storageOf(vector).words, (std::vector<uint64_t> { 0b100000 }));

    // resize: up to 63 bits back into the word (bit 63 cannot stay).
    vector.set(63);
    vector.set(64);
    vector.resize(100);
    EXPECT_EQ(storageOf(vector).words, (std::vector<uint64_t> { 0x8000000000000020u, 1 }));
    vector.resize(10);
    EXPECT_TRUE(vector.isInline());
    EXPECT_EQ(setBits(vector), (std::set<size_t> { 5 }));
    vector.resize(30);
    EXPECT_TRUE(vector.isInline());
}

TEST(BitVectorTest, CopiesOwnTheirStorage)
{
    BitVector source;
    source.set(3);
    source.set(90);
    BitVector copy(source);
    EXPECT_NE(copy.bitsOrPointer(), source.bitsOrPointer());
    EXPECT_EQ(storageOf(copy).words, storageOf(source).words);
    copy.set(91);
    EXPECT_FALSE(source.get(91));

    BitVector target;
    target.set(1);
    target = source;
    EXPECT_EQ(setBits(target), (std::set<size_t> { 3, 90 }));
    BitVector& alias = target;
    target = alias;
    EXPECT_EQ(setBits(target), (std::set<size_t> { 3, 90 }));
    target = BitVector();
    EXPECT_TRUE(target.isInline());
    EXPECT_TRUE(target.isEmpty());

    BitVector moved(std::move(copy));
    EXPECT_EQ(copy.bitsOrPointer(), 0x8000000000000000u);
    EXPECT_EQ(setBits(moved), (std::set<size_t> { 3, 90, 91 }));
    moved = std::move(source);
    EXPECT_EQ(setBits(moved), (std::set<size_t> { 3, 90 }));
    EXPECT_TRUE(source.isInline());
}

TEST(BitVectorTest, SetOperationsMatchAModelAcrossForms)
{
    Random random { 0x9E3779B97F4A7C15u };
    for (size_t formA : forms) {
        for (size_t formB : forms) {
            for (int trial = 0; trial < 3; ++trial) {
                SCOPED_TRACE(testing::Message() << "forms " << formA << ", " << formB << ", trial " << trial);
                std::set<size_t> bitsA = random.bits(formA == inlineForm ? 63 : formA);
                std::set<size_t> bitsB = random.bits(formB == inlineForm ? 63 : formB);
                if (trial == 2) {
                    // Equal sets wherever the two forms allow.
                    bitsB.clear();
                    for (size_t bit : bitsA) {
                        if (formB == inlineForm ? bit < 63 : bit < formB)
                            bitsB.insert(bit);
                    }
                }
                BitVector b = vectorOf(formB, bitsB);

                std::set<size_t> unionBits = bitsA, intersection, difference;
                unionBits.insert(bitsB.begin(), bitsB.end());
                for (size_t bit : bitsA)
                    (bitsB.count(bit) ? intersection : difference).insert(bit);

                BitVector merged = vectorOf(formA, bitsA);
                merged.merge(b);
                EXPECT_EQ(setBits(merged), unionBits);
                EXPECT_GE(merged.size(), b.size());
                BitVector filtered = vectorOf(formA, bitsA);
                filtered.filter(b);
                EXPECT_EQ(setBits(filtered), intersection);
                BitVector excluded = vectorOf(formA, bitsA);
                excluded.exclude(b);
                EXPECT_EQ(setBits(excluded), difference);

                EXPECT_EQ(vectorOf(formA, bitsA) == b, bitsA == bitsB);
                EXPECT_EQ(b == vectorOf(formA, bitsA), bitsA == bitsB);
            }
        }
    }
}

TEST(BitVectorTest, FindBitMatchesAModel)
{
    Random random { 12345 };
    for (size_t form : forms) {
        size_t size = form == inlineForm ? 63 : form;
        for (int trial = 0; trial < 4; ++trial) {
            std::set<size_t> bits = trial == 0 ? std::set<size_t>() : random.bits(size);
            if (trial == 3) {
                for (size_t i = 0; i < size; ++i)
                    bits.insert(i);
            }
            BitVector vector = vectorOf(form, bits);
            EXPECT_EQ(setBits(vector), bits);
            for (size_t start = 0; start <= size + 2; ++start) {
                size_t firstSet = size, firstClear = size;
                for (size_t i = size; i-- > start;)
                    (bits.count(i) ? firstSet : firstClear) = i;
                EXPECT_EQ(vector.findBit(start, true), firstSet) << form << " " << start;
                EXPECT_EQ(vector.findBit(start, false), firstClear) << form << " " << start;
            }
        }
    }
}

using BitVectorDeathTest = testing::Test;

TEST_F(BitVectorDeathTest, ShiftedWordsThatDoNotFitCrash)
{
    // Two old words moved up by one need three.
    EXPECT_EXIT(
        {
            BitVector vector(128);
            vector.resizeOutOfLine(128, 1);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    // The inline word moved past the end of one new word.
    EXPECT_EXIT(
        {
            BitVector vector;
            vector.set(1);
            vector.resizeOutOfLine(64, 1);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    // A shift never silently turns into a truncation.
    EXPECT_EXIT(
        {
            BitVector vector(256);
            vector.resizeOutOfLine(192, 1);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

// The words of a FastBitVector, as stored.
std::vector<uint32_t> wordsOf(const FastBitVector& vector)
{
    return std::vector<uint32_t>(vector.words(), vector.words() + vector.arrayLength());
}

FastBitVector fastVectorOf(size_t numBits, std::initializer_list<size_t> bits)
{
    FastBitVector vector(numBits);
    for (size_t bit : bits)
        vector.set(bit);
    return vector;
}

TEST(FastBitVectorTest, ResizeKeepsWordsAndClearsAddedOnes)
{
    FastBitVector vector(33);
    EXPECT_EQ(vector.arrayLength(), 2u);
    EXPECT_EQ(wordsOf(vector), (std::vector<uint32_t> { 0, 0 }));
    EXPECT_FALSE(vector.set(0));
    EXPECT_FALSE(vector.set(32));
    EXPECT_TRUE(vector.set(32));
    EXPECT_EQ(wordsOf(vector), (std::vector<uint32_t> { 1, 1 }));

    vector.resize(64);
    EXPECT_EQ(vector.numBits(), 64u);
    EXPECT_EQ(wordsOf(vector), (std::vector<uint32_t> { 1, 1 }));
    vector.set(63);
    vector.resize(65);
    EXPECT_EQ(wordsOf(vector), (std::vector<uint32_t> { 1, 0x80000001u, 0 }));
    EXPECT_FALSE(vector.at(64));

    // A smaller count inside the same last word drops the bits past it.
    vector.set(64);
    vector.resize(65);
    vector.resize(96);
    EXPECT_TRUE(vector.at(64));
    vector.set(95);
    vector.resize(90);
    EXPECT_EQ(vector.bitCount(), 4u);
    vector.resize(96);
    EXPECT_FALSE(vector.at(95));

    FastBitVector empty;
    EXPECT_EQ(empty.words(), nullptr);
    empty.resize(0);
    EXPECT_EQ(empty.numBits(), 0u);
    empty.resize(1);
    EXPECT_EQ(wordsOf(empty), (std::vector<uint32_t> { 0 }));
}

TEST(FastBitVectorTest, CopyAssignmentReplacesWordsAndCount)
{
    FastBitVector source = fastVectorOf(70, { 1, 40, 69 });
    FastBitVector target = fastVectorOf(10, { 2 });
    target = source;
    EXPECT_EQ(target.numBits(), 70u);
    EXPECT_NE(target.words(), source.words());
    EXPECT_EQ(wordsOf(target), wordsOf(source));
    EXPECT_TRUE(target == source);
    target.clear(40);
    EXPECT_TRUE(source.at(40));
    EXPECT_FALSE(target == source);

    FastBitVector& alias = target;
    target = alias;
    EXPECT_EQ(wordsOf(target), (std::vector<uint32_t> { 2, 0, 0x20 }));
    target = FastBitVector();
    EXPECT_EQ(target.numBits(), 0u);
    EXPECT_EQ(target.words(), nullptr);

    FastBitVector copy(source);
    EXPECT_TRUE(copy == source);
    FastBitVector moved(std::move(copy));
    EXPECT_EQ(copy.numBits(), 0u);
    EXPECT_TRUE(moved == source);
    EXPECT_FALSE(fastVectorOf(70, {}) == fastVectorOf(71, {}));
}

TEST(FastBitVectorTest, ClearRangeMatchesAModel)
{
    struct Case {
        size_t numBits;
        size_t first;
        size_t end;
    };
    const Case cases[] = {
        { 100, 5, 5 },
        { 100, 9, 3 },
        { 100, 0, 1 },
        { 100, 3, 17 },
        { 100, 31, 33 },
        { 100, 32, 64 },
        { 100, 1, 99 },
        { 100, 0, 100 },
        { 100, 40, 100 },
        { 32, 0, 32 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.first << ".." << test.end);
        FastBitVector vector(test.numBits);
        vector.setAll();
        EXPECT_EQ(vector.bitCount(), test.numBits);
        vector.clearRange(test.first, test.end);
        for (size_t i = 0; i < test.numBits; ++i)
            EXPECT_EQ(vector.at(i), i < test.first || i >= test.end) << i;
    }
}

TEST(FastBitVectorTest, WholeVectorOperations)
{
    FastBitVector a = fastVectorOf(70, { 1, 33, 69 });
    FastBitVector b = fastVectorOf(70, { 1, 2, 69 });
    EXPECT_TRUE(a.merge(b));
    EXPECT_FALSE(a.merge(b));
    EXPECT_EQ(wordsOf(a), (std::vector<uint32_t> { 6, 2, 0x20 }));
    EXPECT_TRUE(a.filter(fastVectorOf(70, { 2, 33, 50 })));
    EXPECT_FALSE(a.filter(fastVectorOf(70, { 2, 33, 50 })));
    EXPECT_EQ(wordsOf(a), (std::vector<uint32_t> { 4, 2, 0 }));
    EXPECT_TRUE(a.exclude(fastVectorOf(70, { 33 })));
    EXPECT_FALSE(a.exclude(fastVectorOf(70, { 33 })));
    EXPECT_EQ(wordsOf(a), (std::vector<uint32_t> { 4, 0, 0 }));

    std::vector<size_t> seen;
    b.forEachSetBit([&](size_t bit) { seen.push_back(bit); });
    EXPECT_EQ(seen, (std::vector<size_t> { 1, 2, 69 }));
    EXPECT_EQ(b.findBit(0, true), 1u);
    EXPECT_EQ(b.findBit(3, true), 69u);
    EXPECT_EQ(b.findBit(70, true), 70u);
    EXPECT_EQ(b.findBit(1, false), 3u);
    FastBitVector full(70);
    full.setAll();
    EXPECT_EQ(wordsOf(full), (std::vector<uint32_t> { ~0u, ~0u, 0x3F }));
    EXPECT_EQ(full.findBit(0, false), 70u);
    EXPECT_EQ(full.findBit(69, true), 69u);
    full.clearAll();
    EXPECT_TRUE(full.isEmpty());
    EXPECT_FALSE(b.isEmpty());
    EXPECT_EQ(FastBitVector().findBit(0, true), 0u);
}

using FastBitVectorDeathTest = testing::Test;

TEST_F(FastBitVectorDeathTest, OutOfRangeAndShrinkingCrash)
{
    EXPECT_EXIT(
        {
            FastBitVector vector(65);
            vector.resize(64);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            FastBitVector vector(40);
            vector.set(40);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            FastBitVector vector(40);
            (void)vector.at(64);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            FastBitVector vector(40);
            vector.clearRange(10, 41);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            FastBitVector vector(40);
            vector.merge(FastBitVector(41));
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

} // namespace
