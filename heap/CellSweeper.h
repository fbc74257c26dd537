#pragma once

// How the dead cells of one kind are destroyed. Every subspace names one cell
// sweeper of its heap; the sweeper says what its cells are (their attributes)
// and destroys dead cells: all dead cells of a block while the block is swept
// (sweepBlock), or one cell (destroy). The five kinds differ only in their
// destroy rule; each instantiates the block sweep once with its rule.

#include "heap/MarkedBlock.h"
#include "ktl/core/Allocation.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSCell;

// A class's destroy cell operation.
using CellDestroyFunction = void (*)(JSCell*);

// Where the class-based destroy rules find a cell's destroy operation: the
// byte offset of the ClassInfo pointer in a Structure and of the destroy
// operation in a ClassInfo. The object model sets it once, before any heap
// sweeps.
struct CellClassLayout {
    ptrdiff_t classInfoInStructure { -1 };
    ptrdiff_t destroyInClassInfo { -1 };
};
void setCellClassLayout(const CellClassLayout&);
const CellClassLayout& cellClassLayout();

// The destroy operation of a ClassInfo (the object model's class record).
CellDestroyFunction destroyFunctionOf(const void* classInfo);

class CellSweeper {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit CellSweeper(CellAttributes attributes)
        : m_attributes(attributes)
    {
    }
    virtual ~CellSweeper();
    CellSweeper(const CellSweeper&) = delete;
    CellSweeper& operator=(const CellSweeper&) = delete;

    // Sweeps a block whose cells need destruction and whose "Destructible"
    // bit is set, into the free list when one is given.
    virtual void sweepBlock(MarkedBlock::Handle&, FreeList*);
    // Applies the destroy rule to one cell and nothing else: no check of its
    // structure ID, no zap.
    virtual void destroy(VM*, JSCell*);

    CellAttributes attributes() const { return m_attributes; }

private:
    CellAttributes m_attributes;
};

// Calls a function the class gave it. The heap builds it unbound, before the
// class is known (heap/CellSweepers.h); the class binds its function before
// its first cell exists, and an unbound sweeper asked to destroy ends the
// process.
class PerClassCellSweeper final : public CellSweeper {
public:
    explicit PerClassCellSweeper(CellAttributes attributes, CellDestroyFunction destroyFunction = nullptr)
        : CellSweeper(attributes)
        , m_destroyFunction(destroyFunction ? destroyFunction : destroyBeforeBound)
    {
    }
    void sweepBlock(MarkedBlock::Handle&, FreeList*) final;
    void destroy(VM*, JSCell*) final;
    CellDestroyFunction destroyFunction() const { return m_destroyFunction; }
    bool isBound() const { return m_destroyFunction != destroyBeforeBound; }
    // Binds the function once; binding another one later crashes.
    void bindDestroyFunction(CellDestroyFunction);

private:
    [[noreturn]] static void destroyBeforeBound(JSCell*);

    CellDestroyFunction m_destroyFunction;
};

// Releases a resolved string's body: the cell's value word (its second
// 64-bit word) holds the StringImpl, or null.
class StringCellSweeper final : public CellSweeper {
public:
    using CellSweeper::CellSweeper;
    void sweepBlock(MarkedBlock::Handle&, FreeList*) final;
    void destroy(VM*, JSCell*) final;
};

// As StringCellSweeper, but a value word with bit 0 set (an unresolved
// rope's tagged fiber) owns nothing and stays as it is.
class RopeStringCellSweeper final : public CellSweeper {
public:
    using CellSweeper::CellSweeper;
    void sweepBlock(MarkedBlock::Handle&, FreeList*) final;
    void destroy(VM*, JSCell*) final;
};

// Calls the destroy operation of the ClassInfo that the object keeps in its
// own third 64-bit word, not its structure's.
class DestructibleObjectCellSweeper final : public CellSweeper {
public:
    using CellSweeper::CellSweeper;
    void sweepBlock(MarkedBlock::Handle&, FreeList*) final;
    void destroy(VM*, JSCell*) final;
};

} // namespace ZVN
