#include "runtime/function/ClonedArguments.h"

#include "heap/DeferGC.h"
#include "heap/SlotVisitor.h"
#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ClonedArguments::s_info = ZVN_CLASS_INFO("Arguments", JSObject::info(), nullptr, cellTypeRange(ClonedArgumentsType, ClonedArgumentsType), ClonedArguments);

static_assert(ClonedArgumentsType == 45);
static_assert(sizeof(ClonedArguments) == 24);

static constexpr uint8_t clonedArgumentsInlineTypeFlags = 0x08;
static constexpr uint16_t clonedArgumentsOutOfLineTypeFlags = 0x0404;
// Of the executable's code features: the parameter list is not simple.
static constexpr uint32_t nonSimpleParameterListFeature = 0x10;

ClonedArguments::ClonedArguments(VM& vm, Structure* structure, Butterfly* butterfly)
    : JSObject(vm, structure, butterfly)
{
}

Structure* ClonedArguments::makeStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, IndexingType indexingType)
{
    Structure* structure = Structure::create(vm, globalObject, prototype,
        TypeInfo(ClonedArgumentsType, clonedArgumentsInlineTypeFlags, clonedArgumentsOutOfLineTypeFlags), info(), indexingType, 0);
    // Added in place, no transition: the table must stay, so it is pinned.
    structure->materializePropertyTable(vm, true);
    structure->setFlag(StructureFlag::PropertyTablePinned, true);
    PropertyOffset offset = structure->add(vm, vm.propertyNames->length, PropertyAttribute::DontEnum);
    RELEASE_ASSERT(offset == lengthOffset);
    return structure;
}

Structure* ClonedArguments::structureFor(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    IndexingType wanted = globalObject->isHavingABadTime() ? NonArrayWithSlowPutArrayStorage : NonArray | ContiguousShape;
    StructureID& slot = globalObject->clonedArgumentsStructureID();
    if (!slot || slot.decode()->indexingModeIncludingHistory() != wanted) {
        slot = makeStructure(vm, globalObject, JSValue(globalObject->objectPrototype()), wanted)->id();
        vm.writeBarrier(globalObject);
    }
    return slot.decode();
}

// Fast storage needs every structure from this one along the prototype
// chain to be free of indexed accessors and of bad-time realms.
static bool chainAllowsContiguousStorage(Structure* structure)
{
    for (;;) {
        if (structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors)
            return false;
        if (JSGlobalObject* realm = structure->realm(); realm && realm->isHavingABadTime())
            return false;
        JSValue prototype = structure->storedPrototype();
        if (!prototype.isObject())
            return true;
        structure = asObject(prototype)->structure();
    }
}

ClonedArguments* ClonedArguments::allocate(VM& vm, JSGlobalObject* throwingRealm, Structure* structure, JSObject* callee, uint32_t length, Butterfly* butterfly)
{
    if (length > maximumLength)
        return nullptr;
    DeferGC deferGC(vm.heap);
    unsigned outOfLine = structure->outOfLineCapacity();
    if (!butterfly) {
        if (chainAllowsContiguousStorage(structure)) {
            // Butterfly memory comes zeroed: the out-of-line slots start
            // empty and every element is a hole until the caller stores it.
            void* base = allocateButterflyMemory(vm, 8 * (static_cast<size_t>(outOfLine) + 1) + 8 * static_cast<size_t>(length), AllocationFailureMode::ReturnNull);
            if (base) {
                butterfly = Butterfly::fromBase(base, 0, outOfLine);
                butterfly->setPublicLength(length);
                butterfly->setVectorLength(length);
            }
        } else {
            butterfly = createArrayStorageButterflyImpl(vm, nullptr, structure, length, length, nullptr, AllocationFailureMode::ReturnNull);
            if (butterfly)
                butterfly->arrayStorage()->setNumValuesInVector(length);
        }
        if (!butterfly) {
            if (throwingRealm) {
                ThrowScope scope(vm);
                throwOutOfMemoryError(throwingRealm, scope);
            }
            return nullptr;
        }
    }
    void* memory = vm.heapClient.allocateCell<ClassSpace::ClonedArguments, ClonedArguments>();
    auto* result = new (memory) ClonedArguments(vm, structure, butterfly);
    result->m_callee = callee;
    if (callee)
        vm.writeBarrier(result, JSValue(callee));
    result->putDirectOffset(vm, lengthOffset, jsNumber(static_cast<int32_t>(length)));
    return result;
}

// Stores value i; the caller goes from the last index down.
static void storeArgument(JSGlobalObject* globalObject, ClonedArguments* result, uint32_t i, JSValue value)
{
    VM& vm = globalObject->vm();
    Butterfly* butterfly = result->butterfly();
    if (i < butterfly->vectorLength()) {
        if (hasAnyArrayStorage(result->structure()->indexingModeIncludingHistory()))
            butterfly->arrayStorage()->vector()[i] = value;
        else
            butterfly->contiguous()[i] = value;
        vm.writeBarrier(result, value);
        return;
    }
    result->putDirectIndex(globalObject, i, value);
}

ClonedArguments* ClonedArguments::createFromValues(JSGlobalObject* globalObject, Structure* structure, const JSValue* values, uint32_t length, JSObject* callee, Butterfly* butterfly)
{
    ClonedArguments* result = allocate(globalObject->vm(), globalObject, structure, callee, length, butterfly);
    if (!result)
        return nullptr;
    for (uint32_t i = length; i--;)
        storeArgument(globalObject, result, i, values[i]);
    return result;
}

ClonedArguments* ClonedArguments::createFromFrame(JSGlobalObject* globalObject, CallFrame* frame, InlineCallFrame* inlineFrame, unsigned mode)
{
    if (mode > 1)
        return nullptr;
    // Frames of inlined calls are recovered through stack visiting, which
    // does not exist yet: only machine frames are read here.
    RELEASE_ASSERT(!inlineFrame);
    JSValue calleeValue = frame->calleeValue();
    JSObject* callee = calleeValue.isObject() ? asObject(calleeValue) : nullptr;
    Structure* structure = structureFor(globalObject);
    if (mode == 1)
        return allocate(globalObject->vm(), globalObject, structure, callee, 0);
    uint32_t length = frame->argumentCount();
    ClonedArguments* result = allocate(globalObject->vm(), globalObject, structure, callee, length);
    if (!result)
        return nullptr;
    for (uint32_t i = length; i--;)
        storeArgument(globalObject, result, i, frame->argument(i));
    return result;
}

bool ClonedArguments::isSpecialName(VM& vm, PropertyName name) const
{
    return name == vm.propertyNames->callee || name == vm.propertyNames->symbolIterator;
}

// "callee" hides behind the thrower for strict functions and functions
// whose parameter list is not simple.
static bool calleeIsHidden(JSObject* callee)
{
    if (!callee->inherits(JSFunction::info()))
        return false;
    auto* function = static_cast<JSFunction*>(callee);
    if (function->isHostFunction())
        return false;
    FunctionExecutable* executable = function->jsExecutable();
    if (!executable)
        return false;
    return executable->isInStrictContext() || (executable->unlinkedExecutable()->m_features & nonSimpleParameterListFeature);
}

static constexpr unsigned hiddenCalleeAttributes = PropertyAttribute::DontEnum | PropertyAttribute::DontDelete | PropertyAttribute::Accessor;

void ClonedArguments::materializeSpecialProperties(JSGlobalObject* globalObject)
{
    RELEASE_ASSERT(m_callee);
    VM& vm = globalObject->vm();
    ++vm.reificationDepth;
    if (calleeIsHidden(m_callee))
        putDirectAccessor(globalObject, vm.propertyNames->callee, globalObject->throwingCalleeAccessor(), hiddenCalleeAttributes);
    else
        putDirect(vm, vm.propertyNames->callee, JSValue(m_callee), 0);
    putDirect(vm, vm.propertyNames->symbolIterator, JSValue(globalObject->arrayProtoValuesFunction()), PropertyAttribute::DontEnum);
    --vm.reificationDepth;
    m_callee = nullptr;
}

bool ClonedArguments::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    auto* arguments = static_cast<ClonedArguments*>(cell);
    if (arguments->m_callee && arguments->isSpecialName(globalObject->vm(), name))
        arguments->materializeSpecialProperties(globalObject);
    return JSObject::put(cell, globalObject, name, value, slot);
}

bool ClonedArguments::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    auto* arguments = static_cast<ClonedArguments*>(cell);
    if (arguments->m_callee && arguments->isSpecialName(globalObject->vm(), name))
        arguments->materializeSpecialProperties(globalObject);
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

bool ClonedArguments::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    auto* arguments = static_cast<ClonedArguments*>(object);
    if (arguments->m_callee && arguments->isSpecialName(globalObject->vm(), name))
        arguments->materializeSpecialProperties(globalObject);
    return JSObject::defineOwnProperty(object, globalObject, name, descriptor, shouldThrow);
}

void ClonedArguments::ownSpecialKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    auto* arguments = static_cast<ClonedArguments*>(object);
    if (mode == DontEnumPropertiesMode::Include && arguments->m_callee)
        arguments->materializeSpecialProperties(globalObject);
    JSObject::ownSpecialKeys(object, globalObject, names, mode);
}

bool ClonedArguments::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    auto* arguments = static_cast<ClonedArguments*>(object);
    VM& vm = globalObject->vm();
    if (JSObject* callee = arguments->m_callee) {
        if (name == vm.propertyNames->callee) {
            if (calleeIsHidden(callee))
                slot.setGetterSlot(arguments, hiddenCalleeAttributes, globalObject->throwingCalleeAccessor(), invalidOffset);
            else
                slot.setValue(arguments, 0, JSValue(callee), invalidOffset);
            slot.disableCaching();
            return true;
        }
        if (name == vm.propertyNames->symbolIterator) {
            slot.setValue(arguments, PropertyAttribute::DontEnum, JSValue(globalObject->arrayProtoValuesFunction()), invalidOffset);
            slot.disableCaching();
            return true;
        }
    }
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

bool ClonedArguments::hasTransitioned() const
{
    Structure* structure = this->structure();
    return structure->hasFlag(StructureFlag::CreatedByTransition) || structure->dictionaryKind() != DictionaryKind::None;
}

uint64_t ClonedArguments::length(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue value;
    if (!hasTransitioned()) {
        value = getDirect(lengthOffset);
        if (value.isInt32())
            return value.asInt32() < 0 ? 0 : static_cast<uint64_t>(value.asInt32());
    } else {
        value = get(globalObject, vm.propertyNames->length);
        RETURN_IF_EXCEPTION(scope, 0);
    }
    uint64_t result = value.toLength(globalObject);
    RETURN_IF_EXCEPTION(scope, 0);
    return result;
}

void ClonedArguments::copyElements(JSGlobalObject* globalObject, JSValue* out, uint32_t first, uint32_t count)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    uint64_t end = static_cast<uint64_t>(first) + count;
    IndexingType mode = structure()->indexingModeIncludingHistory();
    for (uint64_t index = first; index < end; ++index) {
        JSValue value;
        Butterfly* butterfly = this->butterfly();
        if (butterfly && index < butterfly->vectorLength()) {
            if (hasAnyArrayStorage(mode))
                value = butterfly->arrayStorage()->vector()[index];
            else if ((mode & IndexingShapeMask) == ContiguousShape)
                value = butterfly->contiguous()[index];
        }
        if (!value) {
            value = get(globalObject, index);
            RETURN_IF_EXCEPTION(scope, void());
        }
        out[index - first] = value;
    }
}

bool ClonedArguments::canIterateWithoutSideEffects()
{
    Structure* structure = this->structure();
    JSGlobalObject* realm = structure->realm();
    if (!realm || !arrayIteratorProtocolIsIntact(realm) || realm->isHavingABadTime()
        || realm->objectPrototypeChainIsSaneWatchpointSet().state() == IsInvalidated || hasTransitioned()
        || !chainAllowsContiguousStorage(structure))
        return false;
    JSValue value = getDirect(lengthOffset);
    return value.isInt32() && value.asInt32() >= 0;
}

template<typename Visitor>
static void visitCallee(ClonedArguments* arguments, Visitor& visitor)
{
    if (JSObject* callee = arguments->callee())
        visitor.appendIfUnmarked(callee);
}

void ClonedArguments::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    visitCallee(static_cast<ClonedArguments*>(cell), visitor);
}

void ClonedArguments::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    visitCallee(static_cast<ClonedArguments*>(cell), visitor);
}

} // namespace ZVN
