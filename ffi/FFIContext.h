#pragma once

// The FFI's per-realm state: the callback objects kept alive until they are
// closed, how deeply FFI calls of the realm are nested, the scratch area that
// holds the NUL-terminated strings of the arguments of the outermost call in
// progress, and a cache of the UTF-8 forms of non-ASCII strings.
//
// A realm's context is made once, on the thread that holds the VM's API lock,
// and lives as long as the realm: its address is embedded in generated code,
// so it is never replaced. The compilers, which run on other threads, only
// read whether one exists (existingFFIContext) and decline when none does.

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/CString.h"
#include "ktl/text/StringImpl.h"
#include "runtime/vm/VMObserver.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class AbstractSlotVisitor;
class JSCell;
class JSGlobalObject;
class SlotVisitor;
class VM;

// A bump area in chunks of at least 4,096 bytes. Earlier chunks are never
// revisited: a request larger than what the last chunk has left starts a new
// one.
class FFIScratch {
public:
    static constexpr size_t minimumChunkSize = 4096;
    // The largest first chunk kept from one outermost call to the next.
    static constexpr size_t largestKeptChunkSize = 65536;

    struct Chunk {
        char* memory;
        size_t size;
    };
    struct Allocation {
        void* memory;
        size_t size;
    };

    FFIScratch() = default;
    ~FFIScratch() { freeAllChunks(); }
    FFIScratch(const FFIScratch&) = delete;
    FFIScratch& operator=(const FFIScratch&) = delete;

    // n bytes, or (null, 0) when memory is exhausted (the area is then left
    // as it was).
    ALWAYS_INLINE Allocation allocate(size_t n)
    {
        if (LIKELY(!m_chunks.isEmpty())) {
            Chunk& last = m_chunks.last();
            if (last.size - m_offset >= n) {
                char* memory = last.memory + m_offset;
                m_offset += n;
                return { memory, n };
            }
        }
        return allocateSlow(n);
    }

    // The outermost call ended: offset 0, one first chunk of at most 64 KiB
    // kept, everything else freed.
    void release();
    // Every chunk freed.
    void freeAllChunks();

    const Vector<Chunk, 4>& chunks() const { return m_chunks; }
    size_t offset() const { return m_offset; }

private:
    NEVER_INLINE Allocation allocateSlow(size_t);

    Vector<Chunk, 4> m_chunks;
    size_t m_offset { 0 };
};

class FFIContext final : public RealmFFIState {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned utf8CacheCapacity = 64;

    struct UTF8CacheEntry {
        RefPtr<StringImpl> string;
        CString bytes;
        uint64_t useStamp;
    };

    explicit FFIContext(VM&);
    ~FFIContext() final;

    VM& vm() const { return *m_vm; }
    FFIScratch& scratch() { return m_scratch; }
    unsigned nesting() const { return m_nesting; }

    // Around one FFI call (or one conversion made outside a call): the one
    // that brings the count back to 0 releases the scratch area.
    ALWAYS_INLINE void enter() { ++m_nesting; }
    ALWAYS_INLINE void leave()
    {
        ASSERT(m_nesting);
        if (!--m_nesting)
            m_scratch.release();
    }

    // The UTF-8 form of a non-ASCII string body, encoded on a miss and kept
    // in the cache (the least recently used of 64 entries makes room). A
    // null CString when the encoder ran out of memory.
    CString cachedUTF8(StringImpl&);
    const Vector<UTF8CacheEntry, utf8CacheCapacity>& utf8Cache() const { return m_utf8Cache; }
    uint64_t clock() const { return m_clock; }

    // Callback objects kept alive until closed; changed under the realm's
    // cell lock, which marking takes too.
    void keepAlive(JSGlobalObject*, JSCell*);
    void removeKeptCell(JSGlobalObject*, JSCell*);
    void markKeptCells(JSGlobalObject*, SlotVisitor&) final;
    void markKeptCells(JSGlobalObject*, AbstractSlotVisitor&) final;
    unsigned keptCellCount() const { return m_keptCells.size(); }

    // The observer hooks: nothing before a collection; all scratch memory
    // returned while no FFI call is in progress.
    void willCollect() final { }
    void releaseIdleMemory() final { releaseScratchIfIdle(); }
    void releaseScratchIfIdle();

private:
    Vector<JSCell*> m_keptCells;
    VM* m_vm;
    FFIScratch m_scratch;
    uint32_t m_nesting { 0 };
    Vector<UTF8CacheEntry, utf8CacheCapacity> m_utf8Cache;
    uint64_t m_clock { 0 };
};

// The realm's context, made on first use. Making one is allowed only on the
// thread that holds the VM's API lock (anything else ends the process); an
// existing context is always the one returned.
FFIContext& ensureFFIContext(JSGlobalObject*);
// The realm's context, or null when none was made; never makes one. The
// compilers' read.
FFIContext* existingFFIContext(const JSGlobalObject*);

} // namespace ZVN
