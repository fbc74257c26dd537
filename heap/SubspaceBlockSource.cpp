#include "heap/SubspaceBlockSource.h"

#include "heap/Subspace.h"
#include "ktl/threading/Locker.h"

namespace ZVN {

BlockDirectory* DirectoryChainSource::next()
{
    Locker locker { m_lock };
    BlockDirectory* result = m_current;
    if (result)
        m_current = result->nextDirectoryInSubspace();
    return result;
}

// One lock around the whole step: a directory's source and the move to the
// next directory must not interleave, or two threads could each drop a
// source and skip a directory.
MarkedBlock::Handle* SubspaceBlockSource::next()
{
    Locker locker { m_lock };
    for (;;) {
        if (m_blockSource) {
            if (MarkedBlock::Handle* handle = m_blockSource->run())
                return handle;
            m_blockSource = nullptr;
        }
        BlockDirectory* directory = m_directories->next();
        if (!directory)
            return nullptr;
        m_blockSource = directory->notEmptyBlockSource();
    }
}

Ref<SubspaceBlockSource> Subspace::parallelBlockSource()
{
    return adoptRef(*new SubspaceBlockSource(adoptRef(*new DirectoryChainSource(m_firstDirectory))));
}

} // namespace ZVN
