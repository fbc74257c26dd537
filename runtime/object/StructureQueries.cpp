// Read-only queries over a structure's history, safe on compiler threads.

#include "ktl/containers/HashSet.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/text/StringImpl.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureTransitionTable.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/profiler/StructureShape.h"

namespace ZVN {

// The structures back to the nearest one with a table (the base, kept locked
// while the history lives), newest first. What each listed structure changed
// is copied under its lock, with a reference to its name, so a name dropped
// meanwhile by its structure stays valid here.
class StructureHistory {
public:
    struct Change {
        StringImpl* name;
        TransitionKind kind;
        PropertyOffset offset;
        uint8_t attributes;
    };

    explicit StructureHistory(Structure* structure)
    {
        while (structure) {
            structure->lock().lock();
            if (structure->propertyTableOrNull()) {
                m_base = structure;
                return;
            }
            StringImpl* name = structure->transitionPropertyName();
            if (name)
                name->ref();
            m_changes.append({ name, static_cast<TransitionKind>(structure->transitionKind()), structure->transitionOffset(),
                static_cast<uint8_t>(structure->transitionPropertyAttributes()) });
            Structure* previous = structure->previous();
            structure->lock().unlock();
            structure = previous;
        }
    }

    ~StructureHistory()
    {
        if (m_base)
            m_base->lock().unlock();
        for (const Change& change : m_changes) {
            if (change.name)
                change.name->deref();
        }
    }

    StructureHistory(const StructureHistory&) = delete;
    StructureHistory& operator=(const StructureHistory&) = delete;

    const Vector<Change, 8>& changes() const { return m_changes; }
    PropertyTable* baseTable() const { return m_base ? m_base->propertyTableOrNull() : nullptr; }

private:
    Vector<Change, 8> m_changes;
    Structure* m_base { nullptr };
};

PropertyOffset Structure::getConcurrently(const StringImpl* key, unsigned& attributes)
{
    StructureHistory history(this);
    for (const auto& change : history.changes()) {
        if (!change.name || change.kind == TransitionKind::SetBrand || change.name != key)
            continue;
        if (change.kind == TransitionKind::PropertyDeletion)
            return invalidOffset;
        attributes = change.attributes;
        return change.offset;
    }
    PropertyTable* table = history.baseTable();
    if (!table)
        return invalidOffset;
    PropertyTableLookup found = table->get(key);
    if (found.offset != invalidOffset)
        attributes = found.attributes;
    return found.offset;
}

Vector<PropertyMapEntry> Structure::getPropertiesConcurrently()
{
    Vector<PropertyMapEntry> result;
    HashSet<StringImpl*> seen;
    StructureHistory history(this);
    for (const auto& change : history.changes()) {
        if (!change.name || !seen.add(change.name).isNewEntry)
            continue;
        if (change.kind == TransitionKind::PropertyDeletion || change.kind == TransitionKind::SetBrand)
            continue;
        result.append({ change.name, change.offset, change.attributes });
    }
    if (PropertyTable* table = history.baseTable()) {
        table->forEachProperty([&](const PropertyMapEntry& entry) {
            if (!seen.contains(entry.key))
                result.append(entry);
            return true;
        });
    }
    return result;
}

static Structure* findPropertyTransitionConcurrently(Structure* structure, const StringImpl* key, unsigned attributes, TransitionKind kind, PropertyOffset& offset)
{
    Locker locker { structure->lock() };
    if (structure->hasFlag(StructureFlag::HasBeenDictionary))
        return nullptr;
    Structure* target = StructureTransitionTable::get(structure->transitionTableWord(), makeTransitionKey(key, attributes, kind));
    if (target)
        offset = target->transitionOffset();
    return target;
}

void Structure::collectPropertyNames(VM& vm, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    PropertyTable* table = m_propertyTable;
    if (!table) {
        if (!previous())
            return;
        table = materializePropertyTable(vm, true);
        if (!table)
            return;
    }
    // Names from one table are unique: an array that starts empty takes them
    // without looking for duplicates.
    auto check = names.size() ? PropertyNameArray::DuplicateCheck::Yes : PropertyNameArray::DuplicateCheck::No;
    auto offer = [&](const PropertyMapEntry& entry) {
        if (mode == DontEnumPropertiesMode::Exclude && (entry.attributes & PropertyAttribute::DontEnum))
            return;
        names.add(entry.key, check);
    };
    bool symbolsOnly = names.includeSymbolProperties() && !names.includeStringProperties();
    bool sawSymbol = false;
    table->forEachProperty([&](const PropertyMapEntry& entry) {
        if (!entry.key->isSymbol())
            offer(entry);
        else {
            sawSymbol = true;
            if (symbolsOnly)
                offer(entry);
        }
        return true;
    });
    if (!sawSymbol || !names.includeSymbolProperties() || !names.includeStringProperties())
        return;
    table->forEachProperty([&](const PropertyMapEntry& entry) {
        if (entry.key->isSymbol())
            offer(entry);
        return true;
    });
}

StaticPropertyLookup Structure::findStaticPropertyEntry(const StringImpl* key) const
{
    return ZVN::findStaticPropertyEntry(classInfoForCells(), key);
}

Ref<StructureShape> Structure::buildStructureShape(JSValue value, bool& sawPolyProto)
{
    Ref<StructureShape> base = StructureShape::create();
    StructureShape* current = base.ptr();
    Structure* structure = this;
    while (true) {
        if (structure->hasPolyProto())
            sawPolyProto = true;
        for (const PropertyMapEntry& entry : structure->getPropertiesConcurrently()) {
            if (!(entry.key->isSymbol() && downcastToSymbol(*entry.key).isPrivate()))
                current->addProperty(*entry.key);
        }
        String name = value.isObject() ? JSObject::calculatedClassName(asObject(value)) : String();
        if (!value.isObject() && structure->classInfoForCells())
            name = String(structure->classInfoForCells()->className);
        current->setConstructorName(name.isEmpty() ? String("Object"_s) : name);
        current->markAsFinal();
        if (structure->dictionaryKind() != DictionaryKind::None)
            current->enterDictionaryMode();

        if (!value.isObject())
            break;
        JSValue prototype = structure->prototypeForObject(asObject(value));
        if (!prototype.isObject())
            break;
        Ref<StructureShape> protoShape = StructureShape::create();
        StructureShape* next = protoShape.ptr();
        current->setProto(std::move(protoShape));
        current = next;
        value = prototype;
        structure = asObject(prototype)->structure();
    }
    return base;
}

Structure* Structure::findRemovePropertyTransitionConcurrently(const StringImpl* key, PropertyOffset& offset)
{
    unsigned attributes = 0;
    if (getConcurrently(key, attributes) == invalidOffset)
        return nullptr;
    return findPropertyTransitionConcurrently(this, key, attributes, TransitionKind::PropertyDeletion, offset);
}

Structure* Structure::findAttributeChangeTransitionConcurrently(const StringImpl* key, unsigned attributes, PropertyOffset& offset)
{
    unsigned current = 0;
    if (getConcurrently(key, current) == invalidOffset)
        return nullptr;
    return findPropertyTransitionConcurrently(this, key, attributes, TransitionKind::PropertyAttributeChange, offset);
}

} // namespace ZVN
