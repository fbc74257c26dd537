#pragma once

// Fixed-size caches that the VM embeds or owns for its users elsewhere (the
// string code, the call slow paths, the literal parser, the baseline
// compiler). The VM clears the entries whose cells died after each
// collection (VM::sweepVMCaches); the layouts are fixed because generated
// code and the interpreter index into them.

#include "ktl/core/Allocation.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSCell;

// The after-collection step of the caches whose entries hold two cells:
// clear, with clearEntry, every entry holding a cell isLive rejects; returns
// how many were cleared.
template<typename Entry, size_t count, typename IsLive, typename ClearEntry>
unsigned clearEntriesHoldingDeadCells(Entry (&entries)[count], const IsLive& isLive, const ClearEntry& clearEntry)
{
    unsigned cleared = 0;
    for (Entry& entry : entries) {
        bool dead = false;
        for (JSCell* cell : entry.cells)
            dead |= cell && !isLive(cell);
        if (dead) {
            clearEntry(entry);
            ++cleared;
        }
    }
    return cleared;
}

// One entry of the VM's string-keyed cache: a key and an extra key word, three
// words for its user, and the two cells the result is made of. An empty entry
// has a key of all ones.
struct StringKeyedCacheEntry {
    static constexpr uintptr_t emptyKey = ~static_cast<uintptr_t>(0);
    uintptr_t key { emptyKey };
    uintptr_t extraKey { 0 };
    uintptr_t data[3] {};
    JSCell* cells[2] {};

    bool isEmpty() const { return key == emptyKey; }
    void clear() { *this = StringKeyedCacheEntry(); }
};
static_assert(sizeof(StringKeyedCacheEntry) == 56);

// A direct-mapped table of 64 entries indexed by the key's pointer hash: an
// insertion replaces whatever its slot held.
class StringKeyedCache {
public:
    static constexpr unsigned entryCount = 64;

    // The entry holding key and extraKey, or null.
    StringKeyedCacheEntry* find(uintptr_t key, uintptr_t extraKey);
    StringKeyedCacheEntry& add(uintptr_t key, uintptr_t extraKey, JSCell* first, JSCell* second);
    void clear();
    // Empties every entry that holds a cell isLive rejects.
    template<typename IsLive>
    unsigned clearDead(const IsLive& isLive)
    {
        return clearEntriesHoldingDeadCells(m_entries, isLive, [](StringKeyedCacheEntry& entry) { entry.clear(); });
    }
    StringKeyedCacheEntry& entry(unsigned index) { return m_entries[index]; }
    static unsigned indexFor(uintptr_t key, uintptr_t extraKey);

private:
    StringKeyedCacheEntry m_entries[entryCount];
};

// One cached call of the call slow paths: its links in the list of cached
// calls, its state words and the callee and its code cell. The state byte
// starts at 4 (not yet linked to a callee).
struct CachedCallEntry {
    static constexpr uint8_t initialState = 4;
    CachedCallEntry* previous { nullptr };
    CachedCallEntry* next { nullptr };
    uint64_t state { initialState };
    uint64_t stateWords[2] {};
    JSCell* cells[2] {};

    bool isLinked() const { return previous || next; }
    // Leaves its list (the neighbours are joined) and forgets its state and cells.
    void unlinkAndClear();
};
static_assert(sizeof(CachedCallEntry) == 56);

struct CachedCallEntries {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned entryCount = 8;
    CachedCallEntry entries[entryCount];

    // Clears every entry that holds a cell isLive rejects.
    template<typename IsLive>
    unsigned clearDead(const IsLive& isLive)
    {
        return clearEntriesHoldingDeadCells(entries, isLive, [](CachedCallEntry& entry) { entry.unlinkAndClear(); });
    }
    void clearAll()
    {
        for (CachedCallEntry& entry : entries)
            entry.unlinkAndClear();
    }
};

// The caches of the literal parser and the interpreter that name structures
// by their 32-bit IDs. Unless keepsEntries is set, a collection clears the
// transient part (the byte array and the two tagged record runs); the ID
// records then hold no roots.
struct ValueCaches {
    KTL_MAKE_FAST_ALLOCATED;

public:
    struct StructurePair {
        uint32_t first { 0 };
        uint32_t second { 0 };
    };
    struct TaggedRecord {
        uint16_t tag { 0 };
        uint32_t first { 0 };
        uint64_t second { 0 };
    };
    static constexpr unsigned idArrayCount = 4;
    static constexpr unsigned idArraySizes[idArrayCount] = { 256, 128, 256, 64 };
    static constexpr size_t transientBytes = 2560;
    static constexpr unsigned firstRecordRunSize = 256;
    static constexpr unsigned secondRecordRunSize = 128;

    uint8_t keepsEntries { 0 };
    StructurePair ids0[256];
    StructurePair ids1[128];
    StructurePair ids2[256];
    StructurePair ids3[64];
    uint8_t transient[transientBytes] {};
    TaggedRecord firstRun[firstRecordRunSize];
    TaggedRecord secondRun[secondRecordRunSize];

    // Calls visit with every non-zero structure ID of the four ID arrays.
    template<typename Visit>
    void forEachStructureID(const Visit& visit) const
    {
        auto each = [&](const StructurePair* pairs, unsigned count) {
            for (unsigned i = 0; i < count; ++i) {
                if (pairs[i].first)
                    visit(pairs[i].first);
                if (pairs[i].second)
                    visit(pairs[i].second);
            }
        };
        each(ids0, 256);
        each(ids1, 128);
        each(ids2, 256);
        each(ids3, 64);
    }
    void clearTransient();
};
static_assert(sizeof(ValueCaches::TaggedRecord) == 16);

// Machine-code bytes per bytecode word of the baseline compilations so far;
// the execution counters scale their thresholds by the mean.
struct BaselineCodeSizeStats {
    KTL_MAKE_FAST_ALLOCATED;

public:
    double sampleCount { 0 };
    double sum { 0 };
    double sumOfSquares { 0 };

    void addSample(double bytesPerBytecodeWord)
    {
        sampleCount += 1;
        sum += bytesPerBytecodeWord;
        sumOfSquares += bytesPerBytecodeWord * bytesPerBytecodeWord;
    }
    // 0 before the first sample.
    double mean() const { return sampleCount ? sum / sampleCount : 0; }
    double variance() const;
};

} // namespace ZVN
