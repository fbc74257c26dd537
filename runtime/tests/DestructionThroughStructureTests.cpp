// A dead cell of a space whose sweep destroys cells through their structure
// reads its structure's class when it is destroyed. Its structure may have
// died in the same collection: once a later allocation sweeps the structure's
// block, the structure's memory goes to another structure, and destroying
// the cell then would run the other class's destroy operation on it. So the
// end of each collection destroys those dead cells before anything can
// allocate.

#include "heap/PreciseAllocation.h"
#include "heap/tests/DeadStack.h"
#include "runtime/bytecode/UnlinkedCodeBlock.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/tests/VMTestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace ZVN {
namespace {

// Keeps the addresses from the conservative scan.
constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

class DestructionThroughStructure : public FreshCollectingVMTest {
protected:
    // No synchronous sweep at the end of a collection: the sweep is left to
    // later allocations and the sweep timer, as in a program. No collection
    // forced while the cells are made either: it would free them one by one
    // and make every one again from the space's lower tier.
    void SetUp() override
    {
        // Read and set once the VM exists: the engine reads the
        // environment's options when it makes its first VM.
        FreshCollectingVMTest::SetUp();
        m_savedSweepSynchronously = Options::sweepSynchronously();
        m_savedPeriod = Options::slowPathAllocsBetweenGCs();
        Options::sweepSynchronously() = false;
        Options::slowPathAllocsBetweenGCs() = 0;
    }
    void TearDown() override
    {
        FreshCollectingVMTest::TearDown();
        Options::sweepSynchronously() = m_savedSweepSynchronously;
        Options::slowPathAllocsBetweenGCs() = m_savedPeriod;
    }

    bool m_savedSweepSynchronously { false };
    unsigned m_savedPeriod { 0 };
};

// Unlinked code blocks with a structure of their own, none of them kept:
// the structure dies with them. Past the space's lower tier, they come from
// its blocks.
NEVER_INLINE void makeCodeBlocksThatDieWithTheirStructure(VM& vm, std::vector<uintptr_t>& hidden)
{
    Structure* structure = UnlinkedCodeBlock::createStructure(vm);
    for (unsigned i = 0; i < 256; ++i)
        hidden.push_back(reinterpret_cast<uintptr_t>(UnlinkedCodeBlock::create(vm, structure)) ^ hidingKey);
}

TEST_F(DestructionThroughStructure, ACollectionDestroysTheDeadCellsBeforeTheirStructuresCanBeSwept)
{
    std::vector<uintptr_t> hidden;
    makeCodeBlocksThatDieWithTheirStructure(vm(), hidden);
    clearDeadStack();
    heap().collect(true, CollectionRequest { CollectionScope::Full, nullptr, 0 });
    heap().pollStop();

    unsigned inBlocks = 0;
    unsigned undestroyed = 0;
    for (uintptr_t word : hidden) {
        const void* cell = reinterpret_cast<const void*>(word ^ hidingKey);
        if (PreciseAllocation::isPreciseCell(cell))
            continue;
        ++inBlocks;
        // A destroyed cell's structure ID is 0.
        if (*static_cast<const uint32_t*>(cell))
            ++undestroyed;
    }
    ASSERT_GT(inBlocks, 0u);
    EXPECT_EQ(undestroyed, 0u);

    // The structures made now may take the dead structure's memory; the
    // sweeps after them find no cell left to destroy through it.
    for (unsigned i = 0; i < 512; ++i)
        UnlinkedCodeBlock::createStructure(vm(), UnlinkedEvalCodeBlockType);
    heap().sweepSynchronously();
}

} // namespace
} // namespace ZVN
