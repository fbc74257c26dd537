#pragma once

// The storage of Map and Set objects: an ordered hash table of JSValue slots
// in a cell butterfly.
//   0 live entries   1 deleted entries   2 capacity (bucket count, a power of two)
//   3 reserved   4 ... 4 + capacity - 1 bucket heads   then the entries in
//   insertion order, two slots each for a Set (the key, the slot index of the
//   next entry of the same chain) and three for a Map (key, value, next); the
//   first entry whose key slot is empty ends the list.
// A bucket head is the slot index of the first entry's key, or empty. A
// deleted entry keeps its place with the VM's deleted-entry marker as key.
//
// A full table is replaced by a new one (growth, or a rebuild at the same
// capacity that drops deleted entries); the old one becomes a forwarding
// record: slot 0 the new table, slot 1 the number of deleted entries it
// dropped, then their ordinals in ascending order. Walks follow it.
//
// Stand-in until the keyed collections are built: the format, the key hash,
// creation, the owners' add with growth, the walk, and the table-level add
// and remove without growth or compaction.

#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class JSMap;
class JSSet;
class VM;

class OrderedHashTable {
public:
    static constexpr uint32_t liveCountIndex = 0;
    static constexpr uint32_t deletedCountIndex = 1;
    static constexpr uint32_t capacityIndex = 2;
    static constexpr uint32_t bucketsIndex = 4;
    static constexpr uint64_t maximumSlotCount = 0x10000000;

    static uint32_t liveCount(const JSCellButterfly* storage) { return storage->get(liveCountIndex).asInt32(); }
    static uint32_t deletedCount(const JSCellButterfly* storage) { return storage->get(deletedCountIndex).asInt32(); }
    static uint32_t capacity(const JSCellButterfly* storage) { return storage->get(capacityIndex).asInt32(); }
    static uint32_t entriesIndex(uint32_t capacity) { return bucketsIndex + capacity; }
    // The most entries a table of this capacity holds.
    static uint64_t maxEntries(uint64_t capacity) { return capacity < 65536 ? capacity / 2 : capacity / 4 * 3; }
    // Slots per entry: Set storage, Map storage.
    static constexpr unsigned setEntrySize = 2;
    static constexpr unsigned mapEntrySize = 3;
    static uint64_t slotCount(uint64_t capacity, unsigned entrySize = setEntrySize) { return capacity + entrySize * maxEntries(capacity) + 5; }

    static JSValue deletedValue(VM&);
    static bool isDeleted(VM& vm, JSValue key) { return key == deletedValue(vm); }

    // The bucket hash of a key: a string by its characters (a rope is
    // resolved, which may throw), a big integer by its digits (kept in the
    // cell once computed), any other value by a mix of its bits.
    static uint32_t hash(JSGlobalObject*, JSValue key);
    static uint32_t mixBits(uint64_t);

    // An empty table; null when memory is exhausted.
    static JSCellButterfly* tryCreate(VM&, uint32_t capacity, unsigned entrySize = setEntrySize);
    // Set storage: false when the key is present already, or the table is full.
    static bool add(JSGlobalObject*, JSCellButterfly*, JSValue key);
    static bool remove(JSGlobalObject*, JSCellButterfly*, JSValue key, unsigned entrySize = setEntrySize);
    // Map storage: stores the value of a present key, else appends the entry;
    // false when the table is full.
    static bool set(JSGlobalObject*, JSCellButterfly*, JSValue key, JSValue value);
    // Map storage: the value of a key, or the empty value.
    static JSValue get(JSGlobalObject*, JSCellButterfly*, JSValue key);
    // A new table of the source's capacity holding its live entries in
    // order: large tables without deleted entries are copied slot for slot,
    // others rebuilt, which drops their deleted entries. Null with "Out of
    // memory" thrown when the table would be too large, and null when
    // hashing a key threw (a rope that could not be resolved).
    static JSCellButterfly* tryCopy(JSGlobalObject*, JSCellButterfly* source, unsigned entrySize);
    // The key as stored and compared: every NaN the canonical one, a double
    // equal to an int32 (-0 included) that int32.
    static JSValue normalizeMapKey(JSValue);
    // Adds to the owner's table, made on first use and replaced by a larger
    // one (or a rebuilt one, when half its entries are deleted) when full; a
    // Map takes the new value of a present key. On an exception (a rope that
    // could not be resolved, exhausted memory) nothing is added.
    static void add(JSGlobalObject*, JSMap*, JSValue key, JSValue value);
    static void add(JSGlobalObject*, JSSet*, JSValue key);
    // Walks in insertion order: from the ordinal position of table (or of
    // the table that replaced it, which takes its place), the ordinal of the
    // next live entry, or false at the end.
    static bool next(JSCellButterfly*& table, uint32_t& position, unsigned entrySize);
    // The key (and, for a Map, the value) of the entry at an ordinal.
    static JSValue keyAt(const JSCellButterfly* table, uint32_t ordinal, unsigned entrySize) { return table->get(entriesIndex(capacity(table)) + entrySize * ordinal); }
    static JSValue valueAt(const JSCellButterfly* table, uint32_t ordinal) { return table->get(entriesIndex(capacity(table)) + mapEntrySize * ordinal + 1); }
    static constexpr uint32_t iterationEntryIndex = 3;
    static constexpr uint32_t initialCapacity = 8;

    // Links a key stored at entry slot `entry` into the front of its chain.
    static void linkEntry(JSGlobalObject*, JSCellButterfly*, uint32_t entry, JSValue key, unsigned entrySize = setEntrySize);
};

} // namespace ZVN
