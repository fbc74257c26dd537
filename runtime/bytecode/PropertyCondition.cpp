#include "runtime/bytecode/PropertyCondition.h"

#include "ktl/print/PrintStream.h"
#include "ktl/text/StringImpl.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"

namespace ZVN {

ObjectPropertyCondition ObjectPropertyCondition::equivalence(JSObject* object, const KTL::StringImpl* key, JSValue requiredValue)
{
    return { object, PropertyCondition::makeWord(key, PropertyCondition::Equivalence), JSValue::encode(requiredValue) };
}

ObjectPropertyCondition ObjectPropertyCondition::absence(JSObject* object, const KTL::StringImpl* key, JSObject* requiredPrototype)
{
    return { object, PropertyCondition::makeWord(key, PropertyCondition::Absence), reinterpret_cast<uintptr_t>(requiredPrototype) };
}

ObjectPropertyCondition ObjectPropertyCondition::absenceOfIndexedProperties(JSObject* object, JSObject* requiredPrototype)
{
    return { object, PropertyCondition::makeWord(nullptr, PropertyCondition::AbsenceOfIndexedProperties), reinterpret_cast<uintptr_t>(requiredPrototype) };
}

JSValue ObjectPropertyCondition::requiredValue() const
{
    return JSValue::decode(data);
}

// The property as a direct lookup sees it: the stored value (empty when
// only a static table has the name), or nothing.
static bool lookUpDirectly(VM& vm, JSObject* object, Structure* structure, KTL::StringImpl* key, JSValue& value)
{
    unsigned attributes;
    PropertyOffset offset = structure->get(vm, key, attributes);
    if (isValidOffset(offset)) {
        value = object->getDirect(offset);
        return true;
    }
    if ((structure->typeInfoInlineFlags() & UsesStaticPropertyTable) && findStaticProperty(structure->classInfoForCells(), key)) {
        value = JSValue();
        return true;
    }
    if (std::optional<uint32_t> index = parseIndex(*key)) {
        value = object->tryGetIndexQuickly(*index);
        return !!value;
    }
    return false;
}

bool ObjectPropertyCondition::isStillValidForStructure(VM& vm, Structure* structure) const
{
    auto* target = static_cast<JSObject*>(object);
    KTL::StringImpl* name = uid();
    if (!target)
        return false;
    if (kind() == PropertyCondition::AbsenceOfIndexedProperties) {
        IndexingType mode = structure->indexingModeIncludingHistory();
        if ((mode & IndexingShapeMask) != NoIndexingShape || (mode & MayHaveIndexedAccessors))
            return false;
        return structure->prototypeForObject(target) == (requiredPrototype() ? JSValue(requiredPrototype()) : jsNull());
    }
    if (!name)
        return false;
    JSValue value;
    switch (kind()) {
    case PropertyCondition::Presence: {
        unsigned attributes = 0;
        PropertyOffset offset = structure->get(vm, name, attributes);
        return isValidOffset(offset) && data == (static_cast<uint32_t>(offset) | (static_cast<uint64_t>(attributes) << 32));
    }
    case PropertyCondition::Equivalence:
        return lookUpDirectly(vm, target, structure, name, value) && value && JSValue::encode(value) == data;
    case PropertyCondition::Absence:
        if (lookUpDirectly(vm, target, structure, name, value))
            return false;
        return structure->prototypeForObject(target) == (requiredPrototype() ? JSValue(requiredPrototype()) : jsNull());
    default:
        return false;
    }
}

bool ObjectPropertyCondition::structureFlagsAdmit(const Structure* structure) const
{
    constexpr uint16_t opaqueToPresence = 0x10;
    constexpr uint16_t opaqueToAbsence = 0x10 | 0x80;
    switch (kind()) {
    case PropertyCondition::Presence:
    case PropertyCondition::Replacement:
    case PropertyCondition::Equivalence:
    case PropertyCondition::HasStaticProperty:
        return !(structure->outOfLineTypeFlags() & opaqueToPresence);
    case PropertyCondition::Absence:
        return !(structure->outOfLineTypeFlags() & opaqueToAbsence);
    default:
        return true;
    }
}

bool ObjectPropertyCondition::isWatchable(VM& vm, Structure* structure, bool makeChanges) const
{
    if (structure->dictionaryKind() == DictionaryKind::UncacheableDictionary)
        return false;
    // A transition away from the structure ends every assumption about it.
    if (!structure->transitionWatchpointSet().isStillValid())
        return false;
    if (kind() != PropertyCondition::Equivalence)
        return true;
    // An assumed value also needs a write of that property to be seen.
    unsigned attributes;
    PropertyOffset offset = uid() ? structure->get(vm, uid(), attributes) : invalidOffset;
    WatchpointSet* set = makeChanges ? structure->ensurePropertyReplacementWatchpointSet(vm, offset)
                                     : structure->propertyReplacementWatchpointSet(offset);
    return set && set->isStillValid();
}

void ObjectPropertyCondition::dump(PrintStream& out) const
{
    char object[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(object, this->object);
    out.printf("<%s: kind %u, key %llx, data %llx>", object, static_cast<unsigned>(kind()),
        static_cast<unsigned long long>(conditionWord & PropertyCondition::keyMask), static_cast<unsigned long long>(data));
}

} // namespace ZVN
