#include "runtime/iterator/JSPropertyNameEnumerator.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSPropertyNameEnumerator::s_info = ZVN_CLASS_INFO("JSPropertyNameEnumerator", nullptr, nullptr, noCellTypeRange(), JSPropertyNameEnumerator);

void JSPropertyNameEnumerator::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    ChildAppender<SlotVisitor> appender(visitor);
    visitChildren(cell, appender);
}

void JSPropertyNameEnumerator::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    ChildAppender<AbstractSlotVisitor> appender(visitor);
    visitChildren(cell, appender);
}

struct JSPropertyNameEnumeratorLayoutChecks {
    static_assert(sizeof(JSPropertyNameEnumerator) == 40);
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_cachedPropertyNamesVector) == JSPropertyNameEnumerator::offsetOfCachedPropertyNamesVector());
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_cachedStructureID) == JSPropertyNameEnumerator::offsetOfCachedStructureID());
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_indexLength) == JSPropertyNameEnumerator::offsetOfIndexLength());
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_endStructurePropertyIndex) == JSPropertyNameEnumerator::offsetOfEndStructurePropertyIndex());
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_endGenericPropertyIndex) == JSPropertyNameEnumerator::offsetOfEndGenericPropertyIndex());
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_cachedInlineCapacity) == JSPropertyNameEnumerator::offsetOfCachedInlineCapacity());
    static_assert(ZVN_FIELD_OFFSET(JSPropertyNameEnumerator, m_flags) == JSPropertyNameEnumerator::offsetOfFlags());
    static_assert(static_cast<uint32_t>(ForInMode::Indexed) == JSPropertyNameEnumerator::hasIndexedNamesFlag);
    static_assert(static_cast<uint32_t>(ForInMode::StructureNames) == JSPropertyNameEnumerator::hasStructureNamesFlag);
    static_assert(static_cast<uint32_t>(ForInMode::GenericNames) == JSPropertyNameEnumerator::hasGenericNamesFlag);
};

JSPropertyNameEnumerator::JSPropertyNameEnumerator(VM& vm, JSString** names, Structure* structure, uint32_t indexLength, uint32_t endStructurePropertyIndex, uint32_t endGenericPropertyIndex)
    : JSCell(vm, vm.propertyNameEnumeratorStructure)
    , m_cachedPropertyNamesVector(names)
    , m_cachedStructureID(structure ? structure->id() : StructureID())
    , m_indexLength(indexLength)
    , m_endStructurePropertyIndex(endStructurePropertyIndex)
    , m_endGenericPropertyIndex(endGenericPropertyIndex)
    , m_cachedInlineCapacity(structure ? structure->inlineCapacity() : 0)
    , m_flags((indexLength ? hasIndexedNamesFlag : 0) | (endStructurePropertyIndex ? hasStructureNamesFlag : 0)
          | (endGenericPropertyIndex != endStructurePropertyIndex ? hasGenericNamesFlag : 0))
{
}

Structure* JSPropertyNameEnumerator::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info(), NonArray, 0);
}

JSPropertyNameEnumerator* JSPropertyNameEnumerator::create(VM& vm, Structure* structure, uint32_t indexLength, uint32_t endStructurePropertyIndex, PropertyNameArray& names)
{
    uint32_t count = names.size();
    JSString** buffer = nullptr;
    if (count) {
        buffer = static_cast<JSString**>(vm.heap.auxiliarySpace.allocate(sizeof(JSString*) * static_cast<size_t>(count), AllocationFailureMode::ReturnNull));
        if (!buffer)
            return nullptr;
    }
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSPropertyNameEnumerator, JSPropertyNameEnumerator>();
    auto* enumerator = new (memory) JSPropertyNameEnumerator(vm, buffer, structure, indexLength, endStructurePropertyIndex, count);
    for (uint32_t i = 0; i < count; ++i) {
        StringImpl* name = names[i];
        JSString* string;
        if (!name || !name->length())
            string = vm.smallStrings.emptyString();
        else if (name->length() == 1 && name->at(0) <= 0xff)
            string = vm.smallStrings.singleCharacterString(static_cast<uint8_t>(name->at(0)));
        else
            string = JSString::create(vm, String(name));
        buffer[i] = string;
        vm.writeBarrier(enumerator, string);
    }
    return enumerator;
}

// Whether the own names may come straight from the structure: no uncacheable
// dictionary, only enumerable string keys and no accessors, no class that
// lists its own keys, and an indexed length the caller computed from the
// whole storage.
static bool canUseStructureNames(JSObject* base, Structure* structure, uint32_t indexLength)
{
    static constexpr uint16_t classListsOwnKeys = 0x0002;
    if (structure->dictionaryKind() == DictionaryKind::UncacheableDictionary)
        return false;
    if (!structure->hasFlag(StructureFlag::OnlyEnumerableStringKeys) || structure->hasFlag(StructureFlag::HasAccessorProperties))
        return false;
    if (structure->outOfLineTypeFlags() & classListsOwnKeys)
        return false;
    // Until objects have indexed storage, any indexed shape takes the class's
    // own keys.
    if (base->indexingMode() & IndexingShapeMask)
        return false;
    return !indexLength;
}

void JSPropertyNameEnumerator::gatherForInNames(JSGlobalObject* globalObject, JSObject* base, PropertyNameArray& names, uint32_t& indexLength, uint32_t& endStructurePropertyIndex)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Structure* structure = base->structure();
    auto modeFor = [](JSObject* object) {
        // A proxy lists everything; the per-name test filters.
        return object->type() == ProxyObjectType ? DontEnumPropertiesMode::Include : DontEnumPropertiesMode::Exclude;
    };

    if (canUseStructureNames(base, structure, indexLength)) {
        base->methodTable()->ownSpecialKeys(base, globalObject, names, DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, void());
        collectStaticPropertyNames(vm, base, names, DontEnumPropertiesMode::Exclude);
        bool onlyStructureNames = !names.size();
        structure->collectPropertyNames(vm, names, DontEnumPropertiesMode::Exclude);
        if (onlyStructureNames)
            endStructurePropertyIndex = names.size();
    } else {
        base->methodTable()->ownKeys(base, globalObject, names, modeFor(base));
        RETURN_IF_EXCEPTION(scope, void());
        indexLength = 0;
    }

    JSObject* object = base;
    for (unsigned visited = 0;; ++visited) {
        JSValue prototype = object->getPrototype(globalObject);
        RETURN_IF_EXCEPTION(scope, void());
        if (!prototype.isObject())
            return;
        if (visited == maximumPrototypeChainLength) {
            throwStackOverflowError(globalObject, scope);
            return;
        }
        object = asObject(prototype);
        object->methodTable()->ownKeys(object, globalObject, names, modeFor(object));
        RETURN_IF_EXCEPTION(scope, void());
    }
}

JSString* JSPropertyNameEnumerator::nextName(JSGlobalObject* globalObject, JSObject* base, uint32_t& index, ForInMode& mode, bool shouldAllocateIndexedNameString)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    ++index;
    switch (mode) {
    case ForInMode::Initial:
        mode = ForInMode::Indexed;
        index = 0;
        [[fallthrough]];
    case ForInMode::Indexed:
        for (; index < m_indexLength; ++index) {
            bool found = base->hasEnumerablePropertyAtIndex(globalObject, index);
            RETURN_IF_EXCEPTION(scope, nullptr);
            if (found) {
                if (!shouldAllocateIndexedNameString)
                    return nullptr;
                return jsString(vm, String(Identifier::from(vm, index).impl()));
            }
        }
        if (!m_endGenericPropertyIndex)
            return nullptr;
        mode = ForInMode::StructureNames;
        index = 0;
        [[fallthrough]];
    case ForInMode::StructureNames:
    case ForInMode::GenericNames:
        for (; index < m_endGenericPropertyIndex; ++index) {
            JSString* name = m_cachedPropertyNamesVector[index];
            if (index < m_endStructurePropertyIndex && base->structureID() == m_cachedStructureID)
                return name;
            bool found;
            StringImpl* body = name->tryGetValueImpl();
            if (body && body->isAtom())
                found = base->hasEnumerableProperty(globalObject, PropertyName(body));
            else {
                Identifier key = Identifier::fromString(vm, name->value(globalObject));
                RETURN_IF_EXCEPTION(scope, nullptr);
                found = base->hasEnumerableProperty(globalObject, key);
            }
            RETURN_IF_EXCEPTION(scope, nullptr);
            if (found) {
                if (index >= m_endStructurePropertyIndex)
                    mode = ForInMode::GenericNames;
                return name;
            }
        }
        return nullptr;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace ZVN
