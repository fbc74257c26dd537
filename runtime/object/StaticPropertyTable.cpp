#include "runtime/object/StaticPropertyTable.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/text/StringHasher.h"
#include "ktl/text/StringImpl.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/CallData.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyCellProperty.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <cstring>

namespace ZVN {

using namespace KTL::StringLiterals;

static bool keyMatches(const StaticPropertyEntry& entry, const KTL::StringImpl& key)
{
    if (!entry.nameLengthPlusOne || entry.nameLengthPlusOne - 1 != key.length())
        return false;
    const auto* characters = reinterpret_cast<const LChar*>(entry.name);
    if (key.is8Bit())
        return !std::memcmp(characters, key.span8().data(), key.length());
    std::span<const UChar> units = key.span16();
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != characters[i])
            return false;
    }
    return true;
}

const StaticPropertyEntry* StaticPropertyTable::entry(const KTL::StringImpl* key) const
{
    if (!key || key->isSymbol() || !index)
        return nullptr;
    const StaticPropertyIndexSlot* slots = indexSlots();
    const StaticPropertyIndexSlot* slot = &slots[key->hash() & indexMask];
    if (slot->value < 0)
        return nullptr;
    const StaticPropertyEntry* all = entries();
    while (true) {
        const StaticPropertyEntry& candidate = all[slot->value];
        if (keyMatches(candidate, *key))
            return &candidate;
        if (slot->next < 0)
            return nullptr;
        slot = &slots[slot->next];
    }
}

uint8_t buildStaticPropertyIndex(const StaticPropertyEntry* entries, size_t count, int32_t indexMask, StaticPropertyIndexSlot* index)
{
    size_t size = static_cast<size_t>(indexMask) + 1 + count;
    RELEASE_ASSERT(size <= 0x7fff);
    for (size_t i = 0; i < size; ++i)
        index[i] = { -1, -1 };
    int16_t nextOverflow = static_cast<int16_t>(indexMask + 1);
    uint8_t flags = 0;
    for (size_t i = 0; i < count; ++i) {
        const StaticPropertyEntry& entry = entries[i];
        if (entry.attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::CustomAccessor))
            flags |= StaticPropertyTable::HasSetterOrReadOnlyEntries;
        if (!entry.nameLengthPlusOne)
            continue;
        unsigned hash = KTL::StringHasher::computeHash8Bit(entry.name, entry.nameLengthPlusOne - 1);
        StaticPropertyIndexSlot* slot = &index[hash & indexMask];
        if (slot->value < 0) {
            slot->value = static_cast<int16_t>(i);
            continue;
        }
        while (slot->next >= 0)
            slot = &index[slot->next];
        slot->next = nextOverflow;
        index[nextOverflow++].value = static_cast<int16_t>(i);
    }
    return flags;
}

StaticPropertyLookup findStaticPropertyEntry(const ClassInfo* classInfo, const KTL::StringImpl* key)
{
    for (const ClassInfo* info = classInfo; info; info = info->parentClass) {
        if (const StaticPropertyTable* table = info->staticPropHashTable) {
            if (const StaticPropertyEntry* entry = table->entry(key))
                return { table, entry };
        }
    }
    return {};
}

static JSValue constantIntegerValue(const StaticPropertyEntry& entry)
{
    auto value = static_cast<int64_t>(entry.firstValue);
    if (value == static_cast<int32_t>(value))
        return jsNumber(static_cast<int32_t>(value));
    return jsNumber(static_cast<double>(value));
}

bool getStaticPropertySlotFromTable(VM& vm, const ClassInfo* classForThis, const StaticPropertyTable& table, JSObject* object, PropertyName name, PropertySlot& slot)
{
    if (object->structure()->hasFlag(StructureFlag::StaticPropertiesReified))
        return false;
    const StaticPropertyEntry* entry = table.entry(name.uid());
    if (!entry)
        return false;
    if (entry->hasKind(StaticPropertyEntry::ReifiedOnLookupKinds))
        return reifyStaticEntryForSlot(vm, classForThis, *entry, *object, name, slot);
    unsigned attributes = entry->propertyAttributes();
    if (entry->hasKind(StaticPropertyEntry::ConstantIntegerKind)) {
        bool wasCacheable = slot.isCacheable();
        slot.setValue(object, attributes & ~PropertyAttribute::Accessor, constantIntegerValue(*entry), invalidOffset);
        if (!wasCacheable)
            slot.disableCaching();
        return true;
    }
    if (entry->hasKind(StaticPropertyEntry::DOMJITAttributeKind)) {
        auto* record = reinterpret_cast<const GetValueFunc*>(entry->firstValue);
        slot.setCustom(object, attributes, record[0], reinterpret_cast<PutValueFunc>(entry->secondValue), invalidOffset);
        slot.setDOMAttribute(classForThis, record);
        return true;
    }
    slot.setCustom(object, attributes, reinterpret_cast<GetValueFunc>(entry->firstValue), reinterpret_cast<PutValueFunc>(entry->secondValue), invalidOffset);
    if (entry->hasKind(StaticPropertyEntry::DOMAttributeKind))
        slot.setDOMAttribute(classForThis, nullptr);
    return true;
}

// Definitions made while reifying succeed even on objects whose properties
// were made immutable.
class ReificationScope {
public:
    explicit ReificationScope(VM& vm)
        : m_vm(vm)
    {
        ++m_vm.reificationDepth;
    }
    ~ReificationScope() { --m_vm.reificationDepth; }

private:
    VM& m_vm;
};

static JSGlobalObject* realmOfObject(JSObject& object)
{
    JSGlobalObject* realm = object.structure()->realm();
    RELEASE_ASSERT(realm);
    return realm;
}

static String nameString(PropertyName name)
{
    if (name.isNull() || name.isSymbol())
        return String();
    return String(name.uid());
}

static void defineValue(VM& vm, JSObject& object, PropertyName name, JSValue value, unsigned attributes)
{
    ReificationScope scope(vm);
    object.putDirect(vm, name, value, attributes);
}

void reifyStaticEntry(VM& vm, const ClassInfo* classForThis, PropertyName name, const StaticPropertyEntry& entry, JSObject& object)
{
    unsigned attributes = entry.propertyAttributes();
    if (entry.hasKind(StaticPropertyEntry::BuiltinKind)) {
        if (entry.hasKind(PropertyAttribute::Accessor)) {
            reifyStaticGetter(vm, entry, object, name);
            return;
        }
        FunctionExecutable* executable = reinterpret_cast<StaticPropertyEntry::BuiltinGenerator>(entry.firstValue)(vm);
        JSGlobalObject* realm = realmOfObject(object);
        defineValue(vm, object, name, JSValue(JSFunction::create(vm, executable, realm, realm)), attributes);
        return;
    }
    if (entry.hasKind(StaticPropertyEntry::HostFunctionKind)) {
        // Functions whose length comes from a signature record arrive with
        // the records' class; no table has one yet.
        RELEASE_ASSERT(!entry.hasKind(StaticPropertyEntry::DOMJITFunctionKind));
        auto function = reinterpret_cast<NativeFunction>(entry.firstValue);
        NativeFunction constructor = entry.hasKind(StaticPropertyEntry::ConstructibleHostFunctionKind) ? function : notAConstructorHostFunction;
        JSFunction* cell = JSFunction::create(vm, realmOfObject(object), static_cast<uint32_t>(entry.secondValue), nameString(name), function, 0, entry.intrinsic, constructor);
        defineValue(vm, object, name, JSValue(cell), attributes);
        return;
    }
    if (entry.hasKind(StaticPropertyEntry::ConstantIntegerKind)) {
        defineValue(vm, object, name, constantIntegerValue(entry), attributes);
        return;
    }
    if (entry.hasKind(PropertyAttribute::Accessor)) {
        reifyStaticGetter(vm, entry, object, name);
        return;
    }
    if (entry.hasKind(StaticPropertyEntry::LazyCellKind)) {
        auto& property = *reinterpret_cast<LazyCellProperty*>(reinterpret_cast<char*>(&object) + entry.firstValue);
        defineValue(vm, object, name, JSValue(property.get(&object)), attributes);
        return;
    }
    if (entry.hasKind(StaticPropertyEntry::LazyClassKind)) {
        auto& slot = *reinterpret_cast<LazyClassSlot*>(reinterpret_cast<char*>(&object) + entry.firstValue);
        defineValue(vm, object, name, JSValue(slot.constructor(realmOfObject(object))), attributes);
        return;
    }
    if (entry.hasKind(StaticPropertyEntry::PropertyCallbackKind)) {
        JSValue value = JSValue::decode(reinterpret_cast<StaticPropertyEntry::PropertyCallback>(entry.firstValue)(vm, &object));
        if (!value)
            return;
        defineValue(vm, object, name, value, attributes);
        return;
    }
    auto setter = reinterpret_cast<PutValueFunc>(entry.secondValue);
    JSCell* accessor;
    if (entry.hasKind(StaticPropertyEntry::DOMJITAttributeKind)) {
        auto* record = reinterpret_cast<const GetValueFunc*>(entry.firstValue);
        accessor = DOMAttributeGetterSetter::create(vm, record[0], setter, classForThis, record);
    } else if (entry.hasKind(StaticPropertyEntry::DOMAttributeKind))
        accessor = DOMAttributeGetterSetter::create(vm, reinterpret_cast<GetValueFunc>(entry.firstValue), setter, classForThis, nullptr);
    else
        accessor = CustomGetterSetter::create(vm, reinterpret_cast<GetValueFunc>(entry.firstValue), setter);
    ReificationScope scope(vm);
    object.putDirectCustomAccessor(vm, name, accessor, attributes);
}

void reifyStaticGetter(VM& vm, const StaticPropertyEntry& entry, JSObject& object, PropertyName name)
{
    JSGlobalObject* realm = realmOfObject(object);
    JSObject* getter = nullptr;
    if (entry.firstValue) {
        if (entry.hasKind(StaticPropertyEntry::BuiltinKind)) {
            FunctionExecutable* executable = reinterpret_cast<StaticPropertyEntry::BuiltinGenerator>(entry.firstValue)(vm);
            getter = JSFunction::create(vm, executable, realm, realm);
        } else {
            String getterName = tryMakeString("get "_s, nameString(name));
            if (getterName.isNull())
                return;
            getter = JSFunction::create(vm, realm, 0, getterName, reinterpret_cast<NativeFunction>(entry.firstValue), 0, 0, notAConstructorHostFunction);
        }
    }
    GetterSetter* accessor = GetterSetter::create(vm, realm, getter, nullptr);
    unsigned attributes = entry.propertyAttributes();
    bool defined;
    {
        ReificationScope scope(vm);
        defined = object.putDirectAccessor(realm, name, accessor, attributes);
    }
    if (!defined)
        return;
    Structure* structure = object.structure();
    structure->setFlag(StructureFlag::HasAccessorProperties, true);
    bool isPlainProto = name.uid() == vm.propertyNames->dunderProto.impl() && !(attributes & PropertyAttribute::ReadOnly);
    if (!isPlainProto)
        structure->setFlag(StructureFlag::HasReadOnlyOrAccessorProperties, true);
}

bool reifyStaticEntryForSlot(VM& vm, const ClassInfo* classForThis, const StaticPropertyEntry& entry, JSObject& object, PropertyName name, PropertySlot& slot)
{
    unsigned attributes = 0;
    PropertyOffset offset = object.structure()->get(vm, name.uid(), attributes);
    if (!isValidOffset(offset)) {
        if (object.structure()->hasFlag(StructureFlag::StaticPropertiesReified))
            return false;
        {
            DeferTerminationScope deferTermination(vm);
            reifyStaticEntry(vm, classForThis, name, entry, object);
        }
        if (vm.exception())
            return false;
        offset = object.structure()->get(vm, name.uid(), attributes);
        if (!isValidOffset(offset)) {
            reportStaticPropertyInitializationFailure(name);
            RELEASE_ASSERT_NOT_REACHED();
        }
    }
    JSValue stored = object.getDirect(offset);
    if (entry.hasKind(PropertyAttribute::Accessor) && stored.isCell() && stored.asCell()->type() == GetterSetterType)
        slot.setGetterSlot(&object, attributes, reinterpret_cast<GetterSetter*>(stored.asCell()), offset);
    else
        slot.setValue(&object, attributes, stored, offset);
    return true;
}

void reportStaticPropertyInitializationFailure(PropertyName name)
{
    PrintStream& out = dataLogStream();
    if (name.isNull())
        out.print("Static hashtable initialiation for ", "<null property name>", " did not produce a property.\n");
    else
        out.print("Static hashtable initialiation for ", String(name.uid()), " did not produce a property.\n");
}

bool JSObject::getOwnStaticPropertySlot(VM& vm, PropertyName name, PropertySlot& slot)
{
    for (const ClassInfo* info = structure()->classInfoForCells(); info; info = info->parentClass) {
        if (const StaticPropertyTable* table = info->staticPropHashTable) {
            if (getStaticPropertySlotFromTable(vm, table->classForThis, *table, this, name, slot))
                return true;
        }
    }
    return false;
}

void JSObject::convertToCacheableDictionary(VM& vm)
{
    DeferredTransitionFire deferred(vm);
    setStructureAfterTransition(vm, Structure::toDictionaryTransition(vm, structure(), DictionaryKind::Dictionary, &deferred));
}

// The identifier of an entry's key: one-character keys share the VM's
// single-character bodies, longer ones are atoms over the table's literal.
Identifier staticPropertyEntryIdentifier(VM& vm, const StaticPropertyEntry& entry)
{
    size_t length = entry.nameLengthPlusOne - 1;
    if (length == 1) {
        UChar character = static_cast<LChar>(entry.name[0]);
        return Identifier::fromCharacters(vm, std::span<const UChar>(&character, 1));
    }
    return Identifier::fromLiteral(vm, KTL::ASCIILiteral::fromLiteralUnsafe(entry.name, entry.nameLengthPlusOne));
}

void JSObject::reifyStaticEntries(VM& vm)
{
    if (!(inlineTypeFlags() & UsesStaticPropertyTable)) {
        structure()->setFlag(StructureFlag::StaticPropertiesReified, true);
        return;
    }
    if (structure()->dictionaryKind() == DictionaryKind::None)
        convertToCacheableDictionary(vm);
    DeferTerminationScope deferTermination(vm);
    for (const ClassInfo* info = structure()->classInfoForCells(); info; info = info->parentClass) {
        const StaticPropertyTable* table = info->staticPropHashTable;
        if (!table)
            continue;
        const StaticPropertyEntry* all = table->entries();
        for (int32_t i = 0; i < table->numberOfValues; ++i) {
            const StaticPropertyEntry& entry = all[i];
            if (!entry.nameLengthPlusOne)
                continue;
            Identifier name = staticPropertyEntryIdentifier(vm, entry);
            unsigned attributes;
            if (isValidOffset(structure()->get(vm, name.impl(), attributes)))
                continue;
            reifyStaticEntry(vm, table->classForThis, name, entry, *this);
            if (vm.exception())
                return;
        }
    }
    structure()->setFlag(StructureFlag::StaticPropertiesReified, true);
}

void collectStaticPropertyNames(VM& vm, JSObject* object, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    Structure* structure = object->structure();
    if (!(structure->typeInfoInlineFlags() & UsesStaticPropertyTable) || structure->hasFlag(StructureFlag::StaticPropertiesReified))
        return;
    bool onlyEnumerable = mode == DontEnumPropertiesMode::Exclude;
    for (const ClassInfo* info = structure->classInfoForCells(); info; info = info->parentClass) {
        const StaticPropertyTable* table = info->staticPropHashTable;
        if (!table)
            continue;
        const StaticPropertyEntry* all = table->entries();
        for (int32_t i = 0; i < table->numberOfValues; ++i) {
            const StaticPropertyEntry& entry = all[i];
            if (!entry.nameLengthPlusOne)
                continue;
            if (onlyEnumerable && (entry.attributes & PropertyAttribute::DontEnum))
                continue;
            Identifier name = staticPropertyEntryIdentifier(vm, entry);
            // A reified entry that was redefined answers with its own
            // attributes.
            unsigned attributes;
            if (onlyEnumerable && isValidOffset(structure->get(vm, name.impl(), attributes)) && (attributes & PropertyAttribute::DontEnum))
                continue;
            names.add(name);
        }
    }
}

} // namespace ZVN
