// Visiting an object for the collector, which runs concurrently with the
// program. The program publishes a new butterfly behind a nuked structure ID
// and changes array storage in place only under the cell lock, so the visit
// refuses a nuked ID, takes the cell lock for array storage, and trusts a
// butterfly only when the structure ID and its largest offset are the same
// before and after reading it.
//
// The visit always takes the concurrent route; the shortcut for a stopped
// mutator waits for the visitor to say when it is stopped.

#include "heap/SlotVisitor.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"

#include <algorithm>
#include <atomic>

namespace ZVN {

static constexpr const char* visitRaceLabel = "JSObjectWithButterfly::visitButterfly";

static void appendValue(AbstractSlotVisitor& visitor, JSValue value)
{
    if (value.isCell())
        visitor.appendIfUnmarked(value.asCell());
}

static void visitButterfly(AbstractSlotVisitor& visitor, Butterfly* butterfly, PropertyOffset maxOffset, IndexingType mode)
{
    if (mode & CopyOnWrite) {
        // The elements belong to an immutable cell just before them.
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(reinterpret_cast<char*>(butterfly) - 16));
        return;
    }
    unsigned capacity = outOfLineCapacityForSize(numberOfOutOfLineSlotsForMaxOffset(maxOffset));
    unsigned shape = mode & 0x1f;
    bool arrayStorage = shape >= 10 && shape <= 13;
    unsigned bias = arrayStorage ? butterfly->arrayStorage()->indexBias() : 0;
    visitor.markAuxiliaryCell(butterfly->base(bias, capacity));
    for (PropertyOffset offset = firstOutOfLineOffset; offset <= maxOffset; ++offset)
        appendValue(visitor, *butterfly->outOfLineSlot(offset - firstOutOfLineOffset));

    if (shape == 8 || shape == 9) {
        // The program grows the elements in place: an acquire load of the
        // length sees every element written below it.
        const JSValue* elements = butterfly->contiguous();
        uint32_t publicLength = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(butterfly->indexingHeader()->publicLength)).load(std::memory_order_acquire);
        for (uint32_t i = 0; i < publicLength; ++i)
            appendValue(visitor, elements[i]);
    } else if (arrayStorage) {
        ArrayStorage* storage = butterfly->arrayStorage();
        const JSValue* vector = storage->vector();
        for (uint32_t i = 0, length = storage->vectorLength(); i < length; ++i)
            appendValue(visitor, vector[i]);
        if (SparseArrayValueMap* map = storage->sparseMap())
            visitor.appendIfUnmarked(map);
    }
}

static void visitObject(JSObject* object, AbstractSlotVisitor& visitor)
{
    StructureID id = object->structureIDConcurrently();
    visitor.appendIfUnmarked(id.decontaminate().decode());
    if (id.isNuked()) {
        visitor.noteVisitRace({ object, visitRaceLabel });
        return;
    }
    Structure* structure = id.decode();

    PropertyOffset maxOffset = structure->maxOffset();
    IndexingType mode = structure->indexingModeIncludingHistory();
    unsigned shape = mode & 0x1f;
    bool locked = shape >= 10 && shape <= 13;
    if (locked)
        object->cellLock().lock();
    bool raced = false;
    if (Butterfly* butterfly = object->butterflyConcurrently()) {
        if (object->structureIDConcurrently() == id && structure->maxOffset() == maxOffset)
            visitButterfly(visitor, butterfly, maxOffset, mode);
        else
            raced = true;
    }
    if (locked)
        object->cellLock().unlock();
    if (raced) {
        visitor.noteVisitRace({ object, visitRaceLabel });
        return;
    }

    unsigned inlineSlots = std::min<unsigned>(maxOffset == invalidOffset ? 0 : maxOffset + 1, structure->inlineCapacity());
    const JSValue* inlineStorage = object->inlineStorage();
    for (unsigned i = 0; i < inlineSlots; ++i)
        appendValue(visitor, inlineStorage[i]);
}

void JSObject::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    visitObject(asObject(cell), visitor);
}

void JSObject::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    visitObject(asObject(cell), visitor);
}

} // namespace ZVN
