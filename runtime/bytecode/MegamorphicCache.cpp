#include "runtime/bytecode/MegamorphicCache.h"

#include <cstring>

namespace ZVN {

void MegamorphicCache::assertLayout()
{
    // Generated code addresses the tables and the epoch at these offsets.
    static_assert(sizeof(LoadEntry) == 24 && offsetof(LoadEntry, structureID) == 8 && offsetof(LoadEntry, epoch) == 12 && offsetof(LoadEntry, offset) == 14 && offsetof(LoadEntry, holder) == 16);
    static_assert(sizeof(StoreEntry) == 24 && offsetof(StoreEntry, oldStructureID) == 8 && offsetof(StoreEntry, newStructureID) == 12 && offsetof(StoreEntry, epoch) == 16 && offsetof(StoreEntry, offset) == 18 && offsetof(StoreEntry, reallocating) == 20);
    static_assert(sizeof(HasEntry) == 16 && offsetof(HasEntry, structureID) == 8 && offsetof(HasEntry, epoch) == 12 && offsetof(HasEntry, result) == 14);
    static_assert(offsetof(MegamorphicCache, m_loadSecondary) == 0xC000);
    static_assert(offsetof(MegamorphicCache, m_storePrimary) == 0xF000);
    static_assert(offsetof(MegamorphicCache, m_storeSecondary) == 0x1B000);
    static_assert(offsetof(MegamorphicCache, m_hasPrimary) == 0x1E000);
    static_assert(offsetof(MegamorphicCache, m_hasSecondary) == 0x20000);
    static_assert(offsetof(MegamorphicCache, m_getterPrimary) == 0x20800);
    static_assert(offsetof(MegamorphicCache, m_getterSecondary) == 0x22000);
    static_assert(offsetof(MegamorphicCache, m_epoch) == 140800);
}

MegamorphicCache::MegamorphicCache()
{
    memset(static_cast<void*>(this), 0, offsetof(MegamorphicCache, m_epoch));
}

MegamorphicCache::~MegamorphicCache()
{
    clearEntries();
}

template<typename Entry, size_t size>
static void clearTable(Entry (&table)[size])
{
    for (Entry& entry : table) {
        if (StringImpl* uid = entry.uid) {
            entry.uid = nullptr;
            uid->deref();
        }
        entry.epoch = 0;
    }
}

void MegamorphicCache::clearEntries()
{
    clearTable(m_loadPrimary);
    clearTable(m_loadSecondary);
    clearTable(m_storePrimary);
    clearTable(m_storeSecondary);
    clearTable(m_hasPrimary);
    clearTable(m_hasSecondary);
    clearTable(m_getterPrimary);
    clearTable(m_getterSecondary);
}

void MegamorphicCache::age(CollectionScope scope)
{
    ++m_epoch;
    if (scope != CollectionScope::Full && m_epoch)
        return;
    clearEntries();
    if (!m_epoch)
        m_epoch = 1;
}

} // namespace ZVN
