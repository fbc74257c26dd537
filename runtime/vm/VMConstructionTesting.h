#pragma once

// Tests only: makes chosen cell allocations of later VM constructions come
// back empty, as exhausted memory would, so that construction's failure
// paths (a success flag cleared, a member left null, the exhaustion report)
// can be reached without exhausting the machine.

namespace ZVN {

enum VMConstructionAllocation : unsigned {
    BigIntConstantOneAllocation = 1,
    BigIntConstantZeroAllocation = 2,
    EmptyCellButterflyAllocation = 4,
    EmptyCellButterflyForCompilersAllocation = 8,
};

void failVMConstructionAllocationsForTesting(unsigned allocations);
// Whether construction is to treat the allocation as failed.
bool vmConstructionAllocationFailsForTesting(VMConstructionAllocation);

} // namespace ZVN
