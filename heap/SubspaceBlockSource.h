#pragma once

// The blocks of one subspace that hold cells marked in this cycle, handed
// out to the marking threads of a parallel task: the subspace's directories
// one after the other and, within each, its blocks whose "MarkingNotEmpty"
// bit is set, in index order. Subspace::parallelBlockSource makes one.

#include "heap/BlockDirectory.h"
#include "heap/MarkedBlock.h"
#include "heap/ParallelSource.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"

namespace ZVN {

// A subspace's directories, from the first along their subspace links.
class DirectoryChainSource final : public ParallelSource<BlockDirectory> {
public:
    explicit DirectoryChainSource(BlockDirectory* first)
        : m_current(first)
    {
    }
    BlockDirectory* next() final;

private:
    BlockDirectory* m_current;
    Lock m_lock;
};

class SubspaceBlockSource final : public ParallelSource<MarkedBlock::Handle> {
public:
    explicit SubspaceBlockSource(Ref<DirectoryChainSource>&& directories)
        : m_directories(std::move(directories))
    {
    }
    MarkedBlock::Handle* next() final;

private:
    Ref<DirectoryChainSource> m_directories;
    // The current directory's own source; dropped as soon as it runs dry.
    RefPtr<BlockDirectory::NotEmptyBlockSource> m_blockSource;
    Lock m_lock;
};

} // namespace ZVN
