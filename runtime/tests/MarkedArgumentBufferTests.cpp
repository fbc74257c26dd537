#include "ObjectModelTestSupport.h"

#include "heap/Heap.h"
#include "heap/MarkingConstraint.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/tests/RecordingSlotVisitor.h"
#include "runtime/vm/MarkedVector.h"

#include <algorithm>
#include <vector>

namespace ZVN {

// Reaches the sizes a test cannot fill for real.
class MarkedArgumentBufferTest {
public:
    static void pretendFull(MarkedArgumentBuffer& buffer, uint32_t size)
    {
        buffer.m_size = size;
        buffer.m_capacity = size;
    }
    static void forgetPretendedValues(MarkedArgumentBuffer& buffer)
    {
        buffer.m_size = 0;
        buffer.m_capacity = MarkedArgumentBuffer::inlineCapacity;
    }
};

namespace {

class ArgumentBuffers : public ObjectModelTest { };

TEST_F(ArgumentBuffers, NumbersGrowTheBufferWithoutRegisteringItACellRegistersIt)
{
    HashSet<MarkedArgumentBuffer*>& set = vm().heap.markListSet();
    MarkedArgumentBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 8u);
    for (int i = 0; i < 9; ++i)
        buffer.append(jsNumber(i));
    EXPECT_EQ(buffer.size(), 9u);
    EXPECT_EQ(buffer.capacity(), 16u);
    EXPECT_FALSE(buffer.isRegistered());
    EXPECT_FALSE(set.contains(&buffer));
    EXPECT_FALSE(buffer.hasOverflowed());

    JSObject* object = plainObject(jsNull());
    buffer.append(JSValue(object));
    EXPECT_TRUE(buffer.isRegistered());
    EXPECT_EQ(buffer.markSet(), &set);
    EXPECT_TRUE(set.contains(&buffer));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(buffer.at(i), jsNumber(i));
    EXPECT_EQ(buffer.at(9), JSValue(object));
    EXPECT_TRUE(buffer.at(10).isUndefined());
}

TEST_F(ArgumentBuffers, RegistrationHappensAtTheFirstCellAndEndsWithTheBuffer)
{
    HashSet<MarkedArgumentBuffer*>& set = vm().heap.markListSet();
    {
        MarkedArgumentBuffer buffer;
        buffer.append(jsNumber(1));
        EXPECT_FALSE(buffer.isRegistered());
        buffer.append(JSValue(string("cell")));
        EXPECT_TRUE(set.contains(&buffer));
        EXPECT_EQ(buffer.capacity(), 8u);
    }
    EXPECT_TRUE(set.isEmpty());

    // A cell copied into larger storage registers the buffer there too.
    MarkedArgumentBuffer grown;
    grown.ensureCapacity(100);
    EXPECT_EQ(grown.capacity(), 100u);
    EXPECT_FALSE(grown.isRegistered());
    grown.append(JSValue(string("x")));
    EXPECT_TRUE(set.contains(&grown));
}

// The cells of registered buffers and marked vectors are roots for the
// abstract visitor too: the heap verifier must see what real marking saw.
TEST_F(ArgumentBuffers, RegisteredCellsAreRootsForTheAbstractVisitor)
{
    Heap& heap = vm().heap;
    auto constraints = heap.buildCoreConstraints();
    MarkingConstraint& misc = *constraints[1];
    ASSERT_EQ(misc.name(), String("Misc Small Roots"));
    JSObject* inBuffer = plainObject(jsNull());
    JSString* inVector = string("in a vector");
    JSString* inDroppedBuffer = string("in a dropped buffer");
    MarkedArgumentBuffer buffer;
    buffer.append(jsNumber(1));
    buffer.append(JSValue(inBuffer));
    MarkedVector<1> vector;
    vector.append(jsNumber(2));
    vector.append(JSValue(inVector));
    ASSERT_TRUE(buffer.isRegistered());
    ASSERT_TRUE(vector.isRegistered());
    {
        MarkedArgumentBuffer dropped;
        dropped.append(JSValue(inDroppedBuffer));
    }

    heap.setCollectionScope(CollectionScope::Full);
    RecordingSlotVisitor visitor;
    misc.executeImplAbstract(visitor);
    heap.setCollectionScope(std::nullopt);
    EXPECT_TRUE(visitor.visited(inBuffer));
    EXPECT_TRUE(visitor.visited(inVector));
    EXPECT_FALSE(visitor.visited(inDroppedBuffer));
}

TEST_F(ArgumentBuffers, GrowthPastTheLimitFailsAndSetsTheOverflowFlag)
{
    MarkedArgumentBuffer buffer;
    MarkedArgumentBufferTest::pretendFull(buffer, 1u << 30);
    buffer.append(jsNumber(1));
    EXPECT_TRUE(buffer.hasOverflowed());
    EXPECT_EQ(buffer.size(), 1u << 30);
    EXPECT_FALSE(buffer.isRegistered());
    EXPECT_EQ(buffer.slowAppend(JSValue(string("cell"))), 1);
    EXPECT_FALSE(buffer.isRegistered());
    MarkedArgumentBufferTest::forgetPretendedValues(buffer);
}

TEST_F(ArgumentBuffers, CellButterfliesFromValues)
{
    JSCellButterfly* empty = JSCellButterfly::createFromValues(vm(), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->publicLength(), 0u);
    EXPECT_EQ(empty->vectorLength(), 0u);

    JSObject* object = plainObject(jsNull());
    std::vector<JSValue> values { jsNumber(1), JSValue(object), jsUndefined(), jsDoubleNumber(2.5) };
    JSCellButterfly* cell = JSCellButterfly::createFromValues(vm(), values);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->publicLength(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(cell->get(i), values[i]);

    // Too many values: nothing is read or allocated.
    EXPECT_EQ(JSCellButterfly::createFromValues(vm(), std::span<const JSValue>(values.data(), JSCellButterfly::maximumLength + 1u)), nullptr);
}

TEST_F(ArgumentBuffers, CellButterflySizeAndInitialisation)
{
    struct Case {
        uint64_t length;
        size_t bytes;
    } sizes[] = { { 0, 16 }, { 1, 24 }, { 3, 40 }, { 1u << 28, 16 + (size_t(8) << 28) }, { (uint64_t(1) << 61) - 1, 16 + 8 * ((size_t(1) << 61) - 1) } };
    for (const Case& c : sizes)
        EXPECT_EQ(JSCellButterfly::allocationSize(c.length), c.bytes) << c.length;

    // Contiguous cells start with empty elements; other shapes keep what the
    // memory held for their owner to fill.
    alignas(16) uint64_t memory[2 + 3];
    struct ShapeCase {
        Structure* structure;
        bool cleared;
    } shapes[] = { { vm().cellButterflyStructure, true }, { vm().immutableButterflyStructures[0], false } };
    for (const ShapeCase& c : shapes) {
        std::fill(std::begin(memory), std::end(memory), 0xababababababababull);
        JSCellButterfly* cell = JSCellButterfly::initialize(memory, vm(), c.structure, 3);
        EXPECT_EQ(cell->structure(), c.structure);
        EXPECT_EQ(cell->publicLength(), 3u);
        EXPECT_EQ(cell->vectorLength(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(memory[2 + i], c.cleared ? 0u : 0xababababababababull) << i;
    }
}

TEST_F(ArgumentBuffers, CellButterflyLimitsEndTheProcess)
{
    EXPECT_DEATH(JSCellButterfly::allocationSize(uint64_t(1) << 61), "");
    alignas(16) uint64_t memory[2];
    EXPECT_DEATH(JSCellButterfly::initialize(memory, vm(), vm().cellButterflyStructure, JSCellButterfly::maximumLength + 1), "");
}

} // namespace
} // namespace ZVN
