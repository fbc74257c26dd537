// How a structure gets, hands over and checks its property table.

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/PrintStream.h"
#include "ktl/text/StringImpl.h"
#include "ktl/threading/Thread.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/vm/VM.h"

#include <iterator>

namespace ZVN {

// Threads whose record carries this client flag (0x08 of the record's flag
// byte) skip the offset-consistency check.
static constexpr uint8_t skipsOffsetConsistencyClientFlag = 0x08 >> 2;

static bool threadSkipsOffsetConsistency()
{
    KTL::Thread* thread = KTL::Thread::currentMayBeNull();
    return thread && (thread->clientFlags() & skipsOffsetConsistencyClientFlag);
}

static const char* pointerText(char* buffer, const void* pointer)
{
    KTL::formatPointerWithPrefix(buffer, pointer);
    return buffer;
}

// Prints the report's value lines when the table disagrees with the largest
// offset; false when they agree.
static bool reportOffsetInconsistency(const Structure& structure)
{
    PropertyTable* table = structure.propertyTableOrNull();
    if (!table)
        return false;
    unsigned totalSize = table->size() + table->deletedOffsetCount();
    unsigned inlineCapacity = structure.inlineCapacity();
    unsigned inlineOverflowAccordingToTotalSize = totalSize < inlineCapacity ? 0 : totalSize - inlineCapacity;
    unsigned long long slots = structure.numberOfSlotsForMaxOffset();
    unsigned long long outOfLineSlots = numberOfOutOfLineSlotsForMaxOffset(structure.maxOffset());

    const char* message;
    if (slots != totalSize)
        message = "numberOfSlotsForMaxOffset doesn't match totalSize";
    else if (outOfLineSlots != inlineOverflowAccordingToTotalSize)
        message = "inlineOverflowAccordingToTotalSize doesn't match numberOfOutOfLineSlotsForMaxOffset";
    else
        return false;

    char buffer[KTL::pointerTextBufferSize];
    dataLogF("Detected offset inconsistency: %s!\n", message);
    dataLogF("this = %s\n", pointerText(buffer, &structure));
    dataLogF("transitionOffset = %d\n", structure.transitionOffset());
    dataLogF("maxOffset = %d\n", structure.maxOffset());
    dataLogF("m_inlineCapacity = %u\n", inlineCapacity);
    dataLogF("propertyTable = %s\n", pointerText(buffer, table));
    dataLogF("numberOfSlotsForMaxOffset = %llu\n", slots);
    dataLogF("totalSize = %u\n", totalSize);
    dataLogF("inlineOverflowAccordingToTotalSize = %u\n", inlineOverflowAccordingToTotalSize);
    dataLogF("numberOfOutOfLineSlotsForMaxOffset = %llu\n", outOfLineSlots);
    return true;
}

void Structure::checkOffsetConsistency() const
{
    if (threadSkipsOffsetConsistency())
        return;
    if (reportOffsetInconsistency(*this))
        CRASH();
}

void Structure::setPropertyTable(VM& vm, PropertyTable* table)
{
    m_propertyTable = table;
    if (table)
        vm.writeBarrier(this, table);
}

void Structure::setTransitionPropertyName(StringImpl* name)
{
    if (name)
        name->ref();
    if (StringImpl* old = m_transitionPropertyName)
        old->deref();
    m_transitionPropertyName = name;
}

PropertyTable* Structure::ensurePropertyTableIfNotEmpty(VM& vm)
{
    if (PropertyTable* table = m_propertyTable)
        return table;
    if (!previous())
        return nullptr;
    return materializePropertyTable(vm, true);
}

PropertyTable* Structure::materializePropertyTable(VM& vm, bool setPropertyTable)
{
    DeferGC deferGC(vm.heap);

    // Walk back to the nearest structure with a table, one lock at a time;
    // the base stays locked while its table is copied.
    Vector<Structure*, 8> structures;
    Structure* base = nullptr;
    for (Structure* structure = this; structure;) {
        structure->m_lock.lock();
        if (structure->m_propertyTable) {
            base = structure;
            break;
        }
        structures.append(structure);
        Structure* previousStructure = structure->previous();
        structure->m_lock.unlock();
        structure = previousStructure;
    }

    unsigned capacity = numberOfSlotsForMaxOffset();
    PropertyTable* table;
    if (!base)
        table = PropertyTable::create(vm, capacity);
    else {
        PropertyTable* baseTable = base->m_propertyTable;
        if (PropertyTable::sizeForCapacity(capacity) == baseTable->indexSize())
            table = PropertyTable::clone(vm, *baseTable);
        else
            table = PropertyTable::cloneWithCapacity(vm, capacity, *baseTable);
        base->m_lock.unlock();
    }

    Locker locker { m_lock };
    if (setPropertyTable)
        this->setPropertyTable(vm, table);

    for (size_t i = structures.size(); i--;) {
        Structure* structure = structures[i];
        StringImpl* name = structure->m_transitionPropertyName;
        if (!name)
            continue;
        switch (static_cast<TransitionKind>(structure->transitionKind())) {
        case TransitionKind::PropertyAttributeChange:
            table->setAttributes(name, structure->m_transitionPropertyAttributes);
            break;
        case TransitionKind::PropertyDeletion:
            table->remove(vm, name);
            table->addDeletedOffset(structure->transitionOffset());
            break;
        case TransitionKind::PropertyAddition:
            if (table->hasDeletedOffset())
                table->takeDeletedOffset();
            table->add(vm, { name, structure->transitionOffset(), structure->m_transitionPropertyAttributes });
            break;
        default:
            break;
        }
    }

    if (!threadSkipsOffsetConsistency()) {
        // Checked on the table as built, installed or not.
        PropertyTable* installed = m_propertyTable;
        m_propertyTable = table;
        bool inconsistent = reportOffsetInconsistency(*this);
        m_propertyTable = installed;
        if (inconsistent) {
            char buffer[KTL::pointerTextBufferSize];
            dataLogF("Detected in materializePropertyTable.\n");
            dataLogF("Found structure = %s\n", pointerText(buffer, base));
            dataLogF("structures = ");
            for (size_t i = 0; i < structures.size(); ++i)
                dataLogF("%s%s", i ? ", " : "", pointerText(buffer, structures[i]));
            dataLogF("\n");
            CRASH();
        }
    }
    return table;
}

PropertyTable* Structure::takeOrClonePropertyTable(VM& vm)
{
    PropertyTable* table = m_propertyTable;
    if (!table)
        return materializePropertyTable(vm, false);
    if (isPinnedPropertyTable()) {
        unsigned capacity = table->size() + 1;
        if (PropertyTable::sizeForCapacity(capacity) == table->indexSize())
            return PropertyTable::clone(vm, *table);
        return PropertyTable::cloneWithCapacity(vm, capacity, *table);
    }
    Locker locker { m_lock };
    m_propertyTable = nullptr;
    return table;
}

const char* transitionKindName(TransitionKind kind)
{
    static constexpr const char* names[] = {
        "Unknown",
        "PropertyAddition",
        "PropertyDeletion",
        "PropertyAttributeChange",
        "AllocateUndecided",
        "AllocateInt32",
        "AllocateDouble",
        "AllocateContiguous",
        "AllocateArrayStorage",
        "AllocateSlowPutArrayStorage",
        "SwitchToSlowPutArrayStorage",
        "AddIndexedAccessors",
        "PreventExtensions",
        "Seal",
        "Freeze",
        "BecomePrototype",
        "ChangePrototype",
        "SetBrand",
        "MakePropertiesImmutable",
    };
    unsigned index = static_cast<unsigned>(kind);
    return index < std::size(names) ? names[index] : "Unknown";
}

} // namespace ZVN
