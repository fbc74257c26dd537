#pragma once

// Where a block directory gets the 16 KB memory of its blocks. Each heap owns
// three: the default one, the caged one and the structure region's.
//
// The base part is the list of directories that may hold empty blocks, so
// that an allocator short of memory can take an empty block from another size
// class of the same memory before asking for more.

#include "heap/MarkedBlock.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;

class BlockDirectory;

class BlockMemoryAllocator {
public:
    BlockMemoryAllocator() = default;
    BlockMemoryAllocator(const BlockMemoryAllocator&) = delete;
    BlockMemoryAllocator& operator=(const BlockMemoryAllocator&) = delete;

    // Slot order is fixed.
    virtual ~BlockMemoryAllocator();
    // Memory of size bytes aligned to alignment, or null.
    virtual void* allocateAligned(uint64_t alignment, uint64_t size) = 0;
    virtual void freeAligned(void*) = 0;
    // A short identification of the allocator.
    virtual void dump(PrintStream&) const = 0;
    virtual void* allocate(uint64_t size) = 0;
    virtual void free(void*) = 0;
    virtual void* reallocate(void*, uint64_t size) = 0;

    // An empty block that no one uses, from the first directory on the list
    // that still has one; null when none has. A directory that yields none
    // stays off the list until one of its blocks becomes empty again. The
    // caller moves the block to its own directory.
    MarkedBlock::Handle* takeEmptyBlockFromAnyDirectory();
    // Puts the directory at the head of the list unless it is on it already.
    void noteDirectoryMayHaveEmptyBlocks(BlockDirectory&);

    Lock& directoryListLock() { return m_lock; }
    BlockDirectory* firstDirectoryWithEmptyBlocks() const { return m_firstDirectoryWithEmptyBlocks; }

private:
    Lock m_lock;
    BlockDirectory* m_firstDirectoryWithEmptyBlocks { nullptr };
};

} // namespace ZVN
