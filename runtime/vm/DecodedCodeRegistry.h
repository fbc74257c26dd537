#pragma once

// The code cells decoded from the bytecode cache, by the cache's 64-bit key
// (an offset or hash into the cached bytes), so that a second decode of the
// same bytes finds the cell made by the first. Cells are held weakly: the
// registry is in its heap's client set, and every collection drops the
// entries whose cells it found dead, so a cell that died is never found.
//
// It lives with the VM rather than in cache/: the VM makes it on first use
// (VM::ensureDecodedCodeRegistry), owns it and takes it out of the client set
// when it goes, and the bytecode cache reaches it only through the VM.
//
// Stand-in: what a key and an entry mean belongs to the bytecode cache; this
// is its least form, a weak map from key to cell with the cache's own
// bookkeeping still zero.

#include "heap/HeapClientObject.h"
#include "ktl/containers/HashFunctions.h"
#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashTraits.h"

#include <cstdint>

namespace ZVN {

class JSCell;
class VM;

class DecodedCodeRegistry final : public HeapClientObject {
public:
    explicit DecodedCodeRegistry(VM& vm)
        : m_vm(&vm)
    {
    }
    ~DecodedCodeRegistry() final = default;
    DecodedCodeRegistry(const DecodedCodeRegistry&) = delete;
    DecodedCodeRegistry& operator=(const DecodedCodeRegistry&) = delete;

    VM& vm() const { return *m_vm; }

    // The two largest keys are the table's markers: adding either ends the
    // process. A key already present gets the new cell.
    void add(uint64_t key, JSCell*);
    // Null when the key has no entry, or had one whose cell died.
    JSCell* find(uint64_t key) const { return m_entries.get(key); }
    void remove(uint64_t key) { m_entries.remove(key); }
    unsigned size() const { return m_entries.size(); }

    // The VM's destruction, before its cells are finalised: every entry is
    // released and the table freed.
    void releaseAllEntries() { m_entries.clear(); }

    // Drops the entries whose cells the collection found dead.
    void finalizeUnconditionally(Heap&, CollectionScope) final;

    // Collections that consulted the registry, and the entries they dropped.
    uint64_t collectionCount() const { return m_collectionCount; }
    uint64_t droppedEntryCount() const { return m_droppedEntryCount; }

private:
    VM* m_vm;
    // 16-byte entries: the key and the cell.
    KTL::HashMap<uint64_t, JSCell*, KTL::IntHash<uint64_t>, KTL::UnsignedWithZeroKeyHashTraits<uint64_t>> m_entries;
    uint64_t m_collectionCount { 0 };
    uint64_t m_droppedEntryCount { 0 };
    // The bytecode cache's bookkeeping per VM, zero until it comes.
    uint64_t m_bytecodeCacheState[16] {};
};

// The bytecode cache's state fits in the words reserved for it.
static_assert(sizeof(DecodedCodeRegistry) == 168);

} // namespace ZVN
