#include "ffi/FFIContext.h"

#include "heap/SlotVisitor.h"
#include "ktl/core/Allocation.h"
#include "ktl/text/StringUTF8.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSCell.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <memory>

namespace ZVN {

FFIScratch::Allocation FFIScratch::allocateSlow(size_t n)
{
    size_t size = std::max(n, minimumChunkSize);
    auto memory = KTL::tryMalloc(size);
    if (!memory)
        return { nullptr, 0 };
    m_chunks.append(Chunk { static_cast<char*>(memory.get()), size });
    m_offset = n;
    return { memory.get(), n };
}

void FFIScratch::release()
{
    m_offset = 0;
    if (m_chunks.isEmpty())
        return;
    if (m_chunks.first().size > largestKeptChunkSize) {
        freeAllChunks();
        return;
    }
    for (size_t i = 1; i < m_chunks.size(); ++i)
        KTL::freeMemory(m_chunks[i].memory);
    m_chunks.shrink(1);
}

void FFIScratch::freeAllChunks()
{
    for (Chunk& chunk : m_chunks)
        KTL::freeMemory(chunk.memory);
    m_chunks.clear();
    m_offset = 0;
}

FFIContext::FFIContext(VM& vm)
    : m_vm(&vm)
{
    addVMObserver(vm, this);
}

FFIContext::~FFIContext()
{
    removeVMObserver(*m_vm, this);
}

CString FFIContext::cachedUTF8(StringImpl& string)
{
    for (UTF8CacheEntry& entry : m_utf8Cache) {
        if (entry.string.get() == &string) {
            entry.useStamp = ++m_clock;
            return entry.bytes;
        }
    }
    auto encoded = string.is8Bit() ? tryGetUTF8FromLatin1(string.span8()) : tryGetUTF8FromUTF16(string.span16());
    if (!encoded)
        return CString();
    UTF8CacheEntry entry { RefPtr<StringImpl>(&string), encoded.value(), ++m_clock };
    if (m_utf8Cache.size() < utf8CacheCapacity) {
        m_utf8Cache.append(std::move(entry));
        return m_utf8Cache.last().bytes;
    }
    // The first entry with the smallest stamp makes room.
    size_t victim = 0;
    for (size_t i = 1; i < m_utf8Cache.size(); ++i) {
        if (m_utf8Cache[i].useStamp < m_utf8Cache[victim].useStamp)
            victim = i;
    }
    m_utf8Cache[victim] = std::move(entry);
    return m_utf8Cache[victim].bytes;
}

void FFIContext::keepAlive(JSGlobalObject* globalObject, JSCell* cell)
{
    JSCellLock& lock = globalObject->cellLock();
    lock.lock();
    m_vm->writeBarrier(globalObject, JSValue(cell));
    m_keptCells.append(cell);
    lock.unlock();
}

void FFIContext::removeKeptCell(JSGlobalObject* globalObject, JSCell* cell)
{
    JSCellLock& lock = globalObject->cellLock();
    lock.lock();
    m_keptCells.removeFirst(cell);
    lock.unlock();
}

template<typename Visitor>
static void markCells(JSGlobalObject* globalObject, const Vector<JSCell*>& cells, Visitor& visitor)
{
    JSCellLock& lock = globalObject->cellLock();
    lock.lock();
    for (JSCell* cell : cells) {
        if (cell)
            visitor.appendIfUnmarked(cell);
    }
    lock.unlock();
}

void FFIContext::markKeptCells(JSGlobalObject* globalObject, SlotVisitor& visitor)
{
    markCells(globalObject, m_keptCells, visitor);
}

void FFIContext::markKeptCells(JSGlobalObject* globalObject, AbstractSlotVisitor& visitor)
{
    markCells(globalObject, m_keptCells, visitor);
}

void FFIContext::releaseScratchIfIdle()
{
    if (m_nesting)
        return;
    m_scratch.freeAllChunks();
}

FFIContext& ensureFFIContext(JSGlobalObject* globalObject)
{
    if (RealmFFIState* existing = globalObject->ffiContextOrNull())
        return *static_cast<FFIContext*>(existing);
    VM& vm = globalObject->vm();
    // Generated code embeds the context's address and the compilers run on
    // other threads: a context is made only by the script thread, once.
    RELEASE_ASSERT(vm.currentThreadIsHoldingApiLock());
    auto context = std::make_unique<FFIContext>(vm);
    FFIContext& result = *context;
    globalObject->ffiContextOwner() = std::move(context);
    return result;
}

FFIContext* existingFFIContext(const JSGlobalObject* globalObject)
{
    return static_cast<FFIContext*>(globalObject->ffiContextOrNull());
}

} // namespace ZVN
