#include "heap/BlockMemoryAllocator.h"

#include "heap/BlockDirectory.h"

namespace ZVN {

BlockMemoryAllocator::~BlockMemoryAllocator() = default;

MarkedBlock::Handle* BlockMemoryAllocator::takeEmptyBlockFromAnyDirectory()
{
    for (;;) {
        BlockDirectory* directory;
        {
            Locker locker { m_lock };
            directory = m_firstDirectoryWithEmptyBlocks;
            if (!directory)
                return nullptr;
            m_firstDirectoryWithEmptyBlocks = directory->m_nextDirectoryWithEmptyBlocks;
            directory->m_nextDirectoryWithEmptyBlocks = nullptr;
            directory->m_isOnListOfDirectoriesWithEmptyBlocks = 0;
        }
        if (MarkedBlock::Handle* handle = directory->takeEmptyBlock()) {
            // It may have more.
            noteDirectoryMayHaveEmptyBlocks(*directory);
            return handle;
        }
    }
}

void BlockMemoryAllocator::noteDirectoryMayHaveEmptyBlocks(BlockDirectory& directory)
{
    Locker locker { m_lock };
    if (directory.m_isOnListOfDirectoriesWithEmptyBlocks)
        return;
    directory.m_nextDirectoryWithEmptyBlocks = m_firstDirectoryWithEmptyBlocks;
    m_firstDirectoryWithEmptyBlocks = &directory;
    directory.m_isOnListOfDirectoriesWithEmptyBlocks = 1;
}

} // namespace ZVN
