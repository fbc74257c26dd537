// Global `var` bindings and the global object's property operations. Global
// variables live in the symbol table and segmented storage of the global
// object, not among its own properties; an own property of the same name
// wins over a binding, and a static-table entry over both.

#include "heap/DeferGC.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static constexpr ASCIILiteral readOnlyMessage = "Attempted to assign to readonly property."_s;

// The receiver is this realm, directly or through its proxy.
static bool isThisRealm(JSValue receiver, JSGlobalObject* globalObject)
{
    if (receiver == JSValue(globalObject))
        return true;
    if (!receiver.isCell() || receiver.asCell()->type() != GlobalProxyType)
        return false;
    return asObject(receiver)->inlineStorage()[0] == JSValue(globalObject);
}

// A binding's entry bits and whether its slot exists; 1 (an empty slim
// word) when the name has none.
static uint64_t entryBits(JSSegmentedVariableObject* object, PropertyName name)
{
    SymbolTable* table = object->symbolTable();
    Locker locker { table->lock() };
    SymbolTableEntry* entry = table->get(locker, name.uid());
    return entry ? entry->bits() : SymbolTableEntry::slimFlag;
}

static bool hasBinding(uint64_t bits) { return bits & SymbolTableEntry::notNullFlag; }

bool JSGlobalObject::putInSymbolTable(JSSegmentedVariableObject* object, JSGlobalObject* globalObject, PropertyName name, JSValue value,
    bool shouldThrow, bool ignoreReadOnly, bool& result)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    SymbolTable* table = object->symbolTable();
    uint64_t offset;
    InlineWatchpointSet* watchpoints;
    {
        DeferGC deferGC(vm.heap);
        Locker locker { table->lock() };
        SymbolTableEntry* entry = table->get(locker, name.uid());
        if (!entry)
            return false;
        VarOffset varOffset = entry->varOffset();
        if (!varOffset.isScope() || varOffset.rawOffset() >= object->variableCount())
            return false;
        if (entry->isReadOnly() && !ignoreReadOnly) {
            if (shouldThrow)
                throwTypeError(globalObject, scope, readOnlyMessage);
            result = false;
            return true;
        }
        offset = varOffset.rawOffset();
        watchpoints = entry->watchpointSet();
    }
    object->variableAt(offset) = value;
    vm.writeBarrier(object, value);
    if (watchpoints)
        watchpoints->noteWrite(vm, object, Identifier::fromUid(*name.uid()));
    result = true;
    return true;
}

bool JSGlobalObject::getOwnProperty(JSObject* object, JSGlobalObject*, PropertyName name, PropertySlot& slot)
{
    auto* thisObject = static_cast<JSGlobalObject*>(object);
    VM& vm = thisObject->vm();
    Structure* structure = thisObject->structure();
    if (StringImpl* key = name.uid()) {
        unsigned attributes;
        PropertyOffset offset = structure->get(vm, key, attributes);
        if (isValidOffset(offset)) {
            slot.setFromStoredValue(thisObject, attributes, thisObject->getDirect(offset), offset);
            return true;
        }
        if (structure->typeInfoInlineFlags() & UsesStaticPropertyTable) {
            if (thisObject->getOwnStaticPropertySlot(vm, name, slot))
                return true;
            if (vm.exception())
                return false;
        }
    }
    if (!name.isNull() && !name.isSymbol()) {
        if (std::optional<uint32_t> index = parseIndex(name))
            return JSObject::getOwnIndex(thisObject, thisObject, *index, slot);
    }
    return symbolTableGet(thisObject, name, slot);
}

bool JSGlobalObject::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    auto* thisObject = static_cast<JSGlobalObject*>(cell);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue receiver = slot.thisValue();
    if (isThisRealm(receiver, thisObject)) {
        bool result = false;
        bool handled = putInSymbolTable(thisObject, globalObject, name, value, slot.isStrictMode(), false, result);
        RETURN_IF_EXCEPTION(scope, false);
        if (handled)
            return result;
    } else {
        uint64_t bits = entryBits(thisObject, name);
        if (hasBinding(bits)) {
            if (bits & SymbolTableEntry::readOnlyFlag) {
                if (slot.isStrictMode())
                    throwTypeError(globalObject, scope, readOnlyMessage);
                return false;
            }
            // The binding stays as it is: the receiver gets its own property.
            if (!receiver.isObject())
                return false;
            JSObject* target = asObject(receiver);
            PutPropertySlot receiverSlot(receiver, slot.isStrictMode());
            return target->putDirect(vm, name, value, 0, receiverSlot).isNull();
        }
    }
    scope.release();
    return JSObject::put(thisObject, globalObject, name, value, slot);
}

bool JSGlobalObject::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    auto* thisObject = static_cast<JSGlobalObject*>(object);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    SymbolTable* table = thisObject->symbolTable();

    PropertyDescriptor current;
    bool found = false;
    {
        Locker locker { table->lock() };
        if (SymbolTableEntry* entry = table->get(locker, name.uid())) {
            VarOffset offset = entry->varOffset();
            if (offset.isScope() && offset.rawOffset() < thisObject->variableCount()) {
                found = true;
                JSValue stored = thisObject->variableAt(offset.rawOffset());
                unsigned attributes = entry->attributes();
                if (stored.isCell() && stored.asCell()->type() == GetterSetterType) {
                    auto* pair = static_cast<GetterSetter*>(stored.asCell());
                    current.setAccessorDescriptor(thisObject, pair, PropertyAttribute::DontDelete | (attributes & PropertyAttribute::DontEnum));
                } else
                    current.setDescriptor(stored, attributes);
            }
        }
    }
    if (!found) {
        // An ordinary own property: its current state from the structure.
        scope.release();
        PropertySlot slot(JSValue(thisObject), PropertySlot::InternalMethodType::GetOwnProperty);
        bool exists = thisObject->getOwnNonIndexPropertyFromStructure(vm, thisObject->structure(), name, slot);
        PropertyDescriptor ordinary;
        if (exists) {
            if (slot.isAccessor()) {
                ordinary.setAccessorDescriptor(thisObject, slot.getterSetter(), slot.attributes());
            } else
                ordinary.setDescriptor(slot.plainValue(), slot.attributes());
        }
        bool extensible = !thisObject->structure()->hasFlag(StructureFlag::ExtensionsPrevented);
        return validateAndApplyPropertyDescriptor(globalObject, thisObject, name, extensible, descriptor, exists, ordinary, shouldThrow);
    }

    bool valid = validateAndApplyPropertyDescriptor(globalObject, nullptr, name, true, descriptor, true, current, shouldThrow);
    RETURN_IF_EXCEPTION(scope, false);
    if (!valid)
        return false;
    if (descriptor.value()) {
        bool result = false;
        putInSymbolTable(thisObject, globalObject, name, descriptor.value(), shouldThrow, true, result);
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (descriptor.writablePresent() && !descriptor.writable()) {
        bool madeReadOnly = false;
        {
            Locker locker { table->lock() };
            SymbolTableEntry* entry = table->get(locker, name.uid());
            if (entry && !entry->isReadOnly()) {
                entry->setReadOnly();
                madeReadOnly = true;
            }
        }
        WatchpointSet& set = thisObject->varReadOnlyWatchpointSet();
        if (madeReadOnly && set.state() == IsWatched)
            set.fireAll(vm, "GlobalVar was redefined as ReadOnly");
    }
    return true;
}

uint32_t JSGlobalObject::addGlobalVar(PropertyName name)
{
    return addSymbolTableVariable(name, jsUndefined(), 0);
}

// The two declarations share their lookup: an absent name gets `declareAbsent`,
// a deletable property is redefined as a data property holding undefined with
// `attributes`, an undeletable one stays as it is.
template<typename DeclareAbsent>
static void declareBinding(JSGlobalObject* realm, PropertyName name, unsigned attributes, const DeclareAbsent& declareAbsent)
{
    ThrowScope scope(realm->vm());
    PropertySlot slot(JSValue(realm), PropertySlot::InternalMethodType::GetOwnProperty);
    bool exists = JSGlobalObject::getOwnProperty(realm, realm, name, slot);
    RETURN_IF_EXCEPTION(scope, void());
    if (!exists) {
        declareAbsent();
        return;
    }
    if (slot.attributes() & PropertyAttribute::DontDelete)
        return;
    scope.release();
    realm->methodTable()->defineOwnProperty(realm, realm, name, PropertyDescriptor(jsUndefined(), attributes), true);
}

void JSGlobalObject::declareFunctionBinding(PropertyName name)
{
    declareBinding(this, name, PropertyAttribute::DontDelete, [&] { addGlobalVar(name); });
}

void JSGlobalObject::declareEvalBinding(PropertyName name)
{
    declareBinding(this, name, 0, [&] { putDirect(vm(), name, jsUndefined(), 0); });
}

bool JSGlobalObject::canDeclareGlobalFunction(PropertyName name)
{
    // A realm whose properties were made immutable takes no new functions.
    if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
        return false;
    VM& vm = this->vm();
    PropertySlot slot(JSValue(this), PropertySlot::InternalMethodType::GetOwnProperty, vm);
    bool found = methodTable()->getOwnProperty(this, this, name, slot);
    if (vm.exception())
        return false;
    if (found) {
        unsigned attributes = slot.attributes();
        constexpr unsigned unchangeable = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor;
        return !(attributes & PropertyAttribute::DontDelete) || !(attributes & unchangeable);
    }
    return !structure()->hasFlag(StructureFlag::ExtensionsPrevented);
}

void JSGlobalObject::bumpGlobalLexicalBindingEpoch(VM&)
{
    // Code blocks keep no resolved scope operations yet, so a wrap-around
    // has nothing to revise.
    if (++m_value40 == Options::thresholdForGlobalLexicalBindingEpoch())
        m_value40 = 1;
}

} // namespace ZVN
