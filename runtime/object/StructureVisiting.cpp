// What structures, prototype-chain vectors and structure rare data keep alive
// for the collector. An object reaches its prototype only through its
// structure, so a structure that does not mark its prototype lets a whole
// prototype chain die under a live object.
//
// The property table is always marked. Dropping the tables of structures
// that do not pin them, to rebuild them later from the transition chain,
// would lose the properties added in place without a transition (objects
// being set up, fixed-shape structures), which nothing records in the chain.
// The structure's lock is not taken: nothing here changes the structure, and
// a collection may start on a thread that holds it.

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/StructureTransitionTable.h"

#include <atomic>

namespace ZVN {

namespace {

// The two visitors' appends under one name, so that one walk serves both.
struct MarkingAppender {
    SlotVisitor& visitor;
    void operator()(const JSCell* cell) const { visitor.appendUnbarriered(cell); }
    void operator()(JSValue value) const { visitor.appendUnbarriered(value); }
    void operator()(StructureID id) const
    {
        if (id)
            visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(id.decontaminate().decode()));
    }
    void auxiliary(const void* memory) const
    {
        if (memory)
            visitor.markAuxiliaryCell(memory);
    }
};

struct AbstractVisitorAppender {
    AbstractSlotVisitor& visitor;
    void operator()(const JSCell* cell) const
    {
        if (cell)
            visitor.appendIfUnmarked(const_cast<JSCell*>(cell));
    }
    void operator()(JSValue value) const
    {
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
    void operator()(StructureID id) const
    {
        if (id)
            visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(id.decontaminate().decode()));
    }
    void auxiliary(const void* memory) const
    {
        if (memory)
            visitor.markAuxiliaryCell(memory);
    }
};

template<typename T>
ALWAYS_INLINE T loadRelaxed(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template<typename Field>
ALWAYS_INLINE const JSCell* cellOf(Field* field)
{
    return reinterpret_cast<const JSCell*>(field);
}

} // namespace

// Reached through static members so that each class's fields stay private.
struct StructureVisiting {
    template<typename Append>
    static void visitStructure(Structure* structure, const Append& append)
    {
        append(cellOf(loadRelaxed(structure->m_realm)));
        if (!isObjectType(structure->m_typeForCells))
            std::atomic_ref<StructureChain*>(structure->m_cachedPrototypeChain).store(nullptr, std::memory_order_relaxed);
        else {
            append(JSValue::decode(loadRelaxed(*reinterpret_cast<EncodedJSValue*>(&structure->m_prototype))));
            append(cellOf(loadRelaxed(structure->m_cachedPrototypeChain)));
        }
        append(loadRelaxed(structure->m_previousOrRareData));
        append(cellOf(loadRelaxed(structure->m_propertyTable)));

        switch (structure->variant()) {
        case StructureVariant::Plain:
            break;
        case StructureVariant::Branded:
            append(static_cast<BrandedStructure*>(structure)->m_parentBrand);
            break;
        case StructureVariant::WebAssemblyGC: {
            auto* display = reinterpret_cast<const StructureID*>(reinterpret_cast<const char*>(structure) + WebAssemblyGCStructure::offsetOfInlinedDisplay());
            for (unsigned i = 0; i < WebAssemblyGCStructure::inlinedDisplaySize; ++i)
                append(display[i]);
            break;
        }
        default:
            RELEASE_ASSERT_NOT_REACHED();
        }

        // A single transition held inline keeps its target; a map of them is
        // weak and pruned after marking.
        uint64_t transitions = loadRelaxed(structure->m_transitionTable);
        if ((transitions & 1) && transitions != Structure::emptyTransitionTableWord)
            append(cellOf(reinterpret_cast<Structure*>(transitions & ~static_cast<uint64_t>(1))));
    }

    template<typename Append>
    static void visitChain(StructureChain* chain, const Append& append)
    {
        const StructureID* vector = loadRelaxed(chain->m_vector);
        if (!vector)
            return;
        append.auxiliary(vector);
        for (const StructureID* id = vector; *id; ++id)
            append(*id);
    }

    template<typename Append>
    static void visitRareData(StructureRareData* rareData, const Append& append)
    {
        append(loadRelaxed(rareData->m_previous));
        if (SpecialPropertyCache* cache = loadRelaxed(rareData->m_specialPropertyCache)) {
            for (unsigned key = 0; key < numberOfCachedSpecialPropertyKeys; ++key) {
                uint64_t value = loadRelaxed(cache->entry(static_cast<CachedSpecialPropertyKey>(key)).cachedValue);
                if (value != specialPropertyNotCached && value != specialPropertyGivenUp)
                    append(JSValue::decode(static_cast<EncodedJSValue>(value)));
            }
        }
        uint64_t enumerator = loadRelaxed(rareData->m_cachedPropertyNameEnumeratorAndFlag) & ~StructureRareData::enumeratorNeedsRevalidationFlag;
        append(reinterpret_cast<const JSCell*>(static_cast<uintptr_t>(enumerator)));
        for (const uint64_t* names : { &rareData->m_cachedEnumerableStrings, &rareData->m_cachedStrings, &rareData->m_cachedSymbols, &rareData->m_cachedStringsAndSymbols })
            append(JSValue::decode(static_cast<EncodedJSValue>(loadRelaxed(*names))));
    }
};

void Structure::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSCell::markChildren(cell, visitor);
    StructureVisiting::visitStructure(static_cast<Structure*>(cell), MarkingAppender { visitor });
}

void Structure::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSCell::markChildrenAbstract(cell, visitor);
    StructureVisiting::visitStructure(static_cast<Structure*>(cell), AbstractVisitorAppender { visitor });
}

void StructureChain::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSCell::markChildren(cell, visitor);
    StructureVisiting::visitChain(static_cast<StructureChain*>(cell), MarkingAppender { visitor });
}

void StructureChain::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSCell::markChildrenAbstract(cell, visitor);
    StructureVisiting::visitChain(static_cast<StructureChain*>(cell), AbstractVisitorAppender { visitor });
}

void StructureRareData::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSCell::markChildren(cell, visitor);
    StructureVisiting::visitRareData(static_cast<StructureRareData*>(cell), MarkingAppender { visitor });
}

void StructureRareData::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSCell::markChildrenAbstract(cell, visitor);
    StructureVisiting::visitRareData(static_cast<StructureRareData*>(cell), AbstractVisitorAppender { visitor });
}

} // namespace ZVN
