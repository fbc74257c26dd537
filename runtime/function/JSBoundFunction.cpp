#include "runtime/function/JSBoundFunction.h"

#include "heap/SlotVisitor.h"
#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringBuilder.h"
#include "parser/SourceCode.h"
#include "runtime/array/JSArray.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace ZVN {

struct JSBoundFunctionLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_targetFunction) == JSBoundFunction::offsetOfTargetFunction());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_boundThis) == JSBoundFunction::offsetOfBoundThis());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_boundArgs) == JSBoundFunction::offsetOfBoundArgs());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_nameMayBeNull) == JSBoundFunction::offsetOfNameMayBeNull());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_length) == JSBoundFunction::offsetOfLength());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_boundArgsLength) == JSBoundFunction::offsetOfBoundArgsLength());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_canConstruct) == JSBoundFunction::offsetOfCanConstruct());
    static_assert(ZVN_FIELD_OFFSET(JSBoundFunction, m_highOriginLevel) == JSBoundFunction::offsetOfHighOriginLevel());
    static_assert(sizeof(JSBoundFunction) == 96);
};

const ClassInfo JSBoundFunction::s_info = ZVN_CLASS_INFO("Function", &JSFunction::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSBoundFunction);

static bool isBoundFunction(const JSCell* cell)
{
    return cell->classInfo() == JSBoundFunction::info();
}

static uint8_t originLevelOf(const SourceCode& source)
{
    SourceProvider* provider = source.provider();
    if (!provider)
        return 0;
    return std::max(provider->taintLevel(0), provider->taintLevel(1));
}

// What a call through the interpreter's bound path reads of the cell.
static void readBoundFunctionParts(JSObject* object, BoundFunctionParts& parts)
{
    auto* function = static_cast<JSBoundFunction*>(object);
    parts.targetFunction = function->targetFunction();
    parts.boundThis = function->boundThis();
    parts.boundArgumentCount = function->boundArgsLength();
    parts.argumentStorage = function->boundArgumentStorage();
    if (!parts.argumentStorage) {
        for (uint32_t i = 0; i < function->boundArgsLength(); ++i)
            parts.inlineArguments[i] = function->boundArgument(i);
    }
    parts.isTainted = function->highOriginLevel();
}

Structure* JSBoundFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    // Every realm makes this structure before its first bound function.
    Interpreter::setBoundFunctionClass(info(), readBoundFunctionParts);
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, HasCustomGetOwnProperty, OverridesHasInstance), info(), NonArray, 0);
}

NativeExecutable* VM::getBoundFunction(bool targetIsPlainFunction, uint8_t originLevel)
{
    JSCell*& slot = targetIsPlainFunction ? m_fastBoundExecutable : m_slowBoundExecutable;
    // Bound functions' call routines are private: stack traces skip them.
    constexpr uint8_t privateVisibility = 1;
    if (slot && originLevel <= 1)
        return static_cast<NativeExecutable*>(slot);
    NativeExecutable* executable = targetIsPlainFunction
        ? getHostFunction(boundScriptFunctionCall, privateVisibility, BoundFunctionCallIntrinsic, boundFunctionConstruct, nullptr, 0, emptyString())
        : getHostFunction(boundFunctionCall, privateVisibility, NoIntrinsic, boundFunctionConstruct, nullptr, 0, emptyString());
    slot = executable;
    return executable;
}

JSBoundFunction::JSBoundFunction(VM& vm, Structure* structure, JSGlobalObject* globalObject, NativeExecutable* executable, JSObject* target,
    JSValue boundThis, const JSValue (&boundArgs)[3], uint32_t boundArgsLength, JSString* nameMayBeNull, double length, uint8_t highOriginLevel)
    : JSFunction(vm, structure, globalObject, reinterpret_cast<JSCell*>(executable))
    , m_targetFunction(target)
    , m_boundThis(boundThis)
    , m_boundArgs { boundArgs[0], boundArgs[1], boundArgs[2] }
    , m_nameMayBeNull(nameMayBeNull)
    , m_length(length)
    , m_boundArgsLength(boundArgsLength)
    , m_highOriginLevel(highOriginLevel)
{
}

JSBoundFunction* JSBoundFunction::allocate(VM& vm, Structure* structure, JSGlobalObject* globalObject, NativeExecutable* executable, JSObject* target,
    JSValue boundThis, const JSValue (&boundArgs)[3], uint32_t boundArgsLength, JSString* nameMayBeNull, double length, uint8_t highOriginLevel)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSBoundFunction, JSBoundFunction>();
    return new (memory)
        JSBoundFunction(vm, structure, globalObject, executable, target, boundThis, boundArgs, boundArgsLength, nameMayBeNull, length, highOriginLevel);
}

// The structure a new bound function of target gets; null with an exception
// pending.
static Structure* structureForBoundFunction(VM& vm, JSGlobalObject* globalObject, JSObject* target)
{
    ThrowScope scope(vm);
    bool plainTarget = target->type() == JSFunctionType;
    if (plainTarget && target->getPrototypeDirect() == JSValue(globalObject->functionPrototype()))
        return globalObject->boundFunctionStructure();

    JSValue prototype = target->getPrototype(globalObject);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;

    FunctionRareData* rareData = nullptr;
    if (plainTarget) {
        rareData = static_cast<JSFunction*>(target)->ensureRareData(vm);
        if (uint32_t bits = rareData->boundFunctionStructureID()) {
            Structure* cached = StructureID(bits).decode();
            if (cached->storedPrototype() == prototype && cached->realm() == globalObject)
                return cached;
        }
    }

    Structure* base = globalObject->boundFunctionStructure();
    Structure* structure;
    if (prototype.isObject() && asObject(prototype)->structure()->realm() == globalObject)
        structure = globalObject->structureCache().emptyStructureForPrototypeFromBaseStructure(globalObject, asObject(prototype), base);
    else {
        if (prototype.isObject())
            asObject(prototype)->markAsPrototype(vm);
        structure = Structure::create(vm, globalObject, prototype, TypeInfo(base->typeInfoType(), base->typeInfoInlineFlags(), base->outOfLineTypeFlags()),
            base->classInfoForCells(), NonArray, 0);
    }
    if (rareData) {
        rareData->setBoundFunctionStructureID(structure ? structure->id().bits() : 0);
        vm.writeBarrier(rareData);
    }
    return structure;
}

JSBoundFunction* JSBoundFunction::create(VM& vm, JSGlobalObject* globalObject, JSObject* target, JSValue boundThis, std::span<const JSValue> boundArguments,
    double length, JSString* nameMayBeNull, const SourceCode& creator)
{
    ThrowScope scope(vm);
    RELEASE_ASSERT(target);
    if (nameMayBeNull && nameMayBeNull->isRope()) {
        nameMayBeNull->value(globalObject);
        if (vm.exceptionAfterServicingTraps())
            return nullptr;
    }

    JSValue boundArgs[3];
    if (boundArguments.size() <= maximumInlineBoundArguments) {
        for (size_t i = 0; i < boundArguments.size(); ++i)
            boundArgs[i] = boundArguments[i];
    } else {
        JSCellButterfly* storage = boundArguments.size() > maximumBoundArguments ? nullptr : JSCellButterfly::tryCreate(vm, static_cast<uint32_t>(boundArguments.size()));
        if (!storage) {
            throwOutOfMemoryError(globalObject, scope);
            return nullptr;
        }
        for (size_t i = 0; i < boundArguments.size(); ++i)
            storage->set(vm, static_cast<uint32_t>(i), boundArguments[i]);
        boundArgs[0] = JSValue(storage);
    }

    uint8_t originLevel = originLevelOf(creator);
    NativeExecutable* executable = vm.getBoundFunction(target->type() == JSFunctionType, originLevel);
    Structure* structure = structureForBoundFunction(vm, globalObject, target);
    if (!structure)
        return nullptr;
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    return allocate(vm, structure, globalObject, executable, target, boundThis, boundArgs, static_cast<uint32_t>(boundArguments.size()), nameMayBeNull, length,
        originLevel >= 2);
}

JSBoundFunction* JSBoundFunction::createFast(VM& vm, JSGlobalObject* globalObject, JSObject* target, uint32_t boundArgumentCount, JSValue boundThis,
    JSValue argument0, JSValue argument1, JSValue argument2, const SourceCode& creator)
{
    RELEASE_ASSERT(boundArgumentCount <= maximumInlineBoundArguments);
    uint8_t originLevel = originLevelOf(creator);
    NativeExecutable* executable = vm.getBoundFunction(true, originLevel);
    const JSValue boundArgs[3] = { argument0, argument1, argument2 };
    return allocate(vm, globalObject->boundFunctionStructure(), globalObject, executable, target, boundThis, boundArgs, boundArgumentCount, nullptr,
        std::numeric_limits<double>::quiet_NaN(), originLevel >= 2);
}

JSCellButterfly* JSBoundFunction::boundArgumentStorage() const
{
    if (m_boundArgsLength <= maximumInlineBoundArguments)
        return nullptr;
    return static_cast<JSCellButterfly*>(m_boundArgs[0].asCell());
}

JSValue JSBoundFunction::boundArgument(uint32_t index) const
{
    RELEASE_ASSERT(index < m_boundArgsLength);
    JSCellButterfly* storage = boundArgumentStorage();
    if (!storage)
        return m_boundArgs[index];
    JSValue value = storage->get(index);
    // A double-shaped store keeps raw IEEE doubles.
    if ((storage->indexingMode() & IndexingShapeMask) == DoubleShape)
        value = JSValue::decode(JSValue::encode(value) + JSValue::DoubleEncodeOffset);
    return value;
}

// Names.

// The own name of a target that is not a bound function; an exception may be
// left pending (the caller clears it).
static String ownNameOfTarget(VM& vm, JSGlobalObject* globalObject, JSObject* target)
{
    if (target->inherits(JSRemoteFunction::info())) {
        JSString* name = static_cast<JSRemoteFunction*>(target)->nameMayBeNull();
        return name ? name->value(globalObject) : emptyString();
    }
    if (target->type() != JSFunctionType || !target->inherits(JSFunction::info()))
        return emptyString();
    auto* function = static_cast<JSFunction*>(target);
    if (function->isHostFunction())
        return function->nativeExecutable()->name();
    UnlinkedFunctionExecutable* unlinked = function->jsExecutable()->unlinkedExecutable();
    String name = unlinked->declaredName();
    if (name.impl() == vm.propertyNames->privateStarDefault.impl())
        name = String(vm.propertyNames->keywordDefault.impl());
    uint8_t mode = unlinked->parseMode();
    if (mode != SourceParseMode::GetterMode && mode != SourceParseMode::SetterMode)
        return name;
    bool isGetter = mode == SourceParseMode::GetterMode;
    if (name.length() > KTL::StringImpl::maxLength8Bit - 4) {
        ThrowScope scope(vm);
        throwOutOfMemoryError(globalObject, scope, String(isGetter ? "Getter name is too long"_s : "Setter name is too long"_s));
        return emptyString();
    }
    StringBuilder builder;
    builder.append(isGetter ? "get "_s : "set "_s);
    if (!name.isNull())
        builder.append(name);
    return builder.toString();
}

// "bound " count times, then base; the null string when that is too long.
static String prefixWithBound(unsigned count, const String& base)
{
    if (!count)
        return base;
    static constexpr unsigned prefixLength = 6;
    uint64_t total = static_cast<uint64_t>(prefixLength) * count + base.length();
    if (total > KTL::StringImpl::maxLength8Bit)
        return String();
    StringBuilder builder;
    for (unsigned i = 0; i < count; ++i)
        builder.append("bound "_s);
    builder.append(base);
    return builder.toString();
}

// The walk down the targets: one "bound " per bound target passed, then the
// base: the first cached name of a bound target, or a non-bound target's own.
struct BoundNameParts {
    unsigned count { 0 };
    String base;
};

template<typename OwnName, typename CachedName>
static BoundNameParts walkBoundNames(JSObject* target, const OwnName& ownName, const CachedName& cachedName)
{
    BoundNameParts parts;
    while (isBoundFunction(target)) {
        ++parts.count;
        auto* bound = static_cast<JSBoundFunction*>(target);
        if (JSString* name = bound->nameMayBeNull()) {
            parts.base = cachedName(name);
            return parts;
        }
        target = bound->targetFunction();
    }
    parts.base = ownName(target);
    return parts;
}

JSString* JSBoundFunction::nameSlow(VM& vm)
{
    DeferTerminationScope deferTermination(vm);
    JSGlobalObject* globalObject = static_cast<JSGlobalObject*>(scope());
    BoundNameParts parts = walkBoundNames(
        m_targetFunction, [&](JSObject* target) { return ownNameOfTarget(vm, globalObject, target); },
        [&](JSString* name) { return name->value(globalObject); });
    if (vm.exceptionAfterServicingTraps()) {
        vm.clearPendingException();
        parts.base = emptyString();
    }
    String text = prefixWithBound(parts.count, parts.base);
    JSString* result;
    if (text.isNull() || text.isEmpty())
        result = vm.smallStrings.emptyString();
    else if (text.length() == 1 && text[0] < 256)
        result = vm.smallStrings.singleCharacterString(static_cast<uint8_t>(text[0]));
    else
        result = JSString::create(vm, std::move(text));
    m_nameMayBeNull = result;
    vm.writeBarrier(this, JSValue(result));
    return result;
}

String JSBoundFunction::nameString(VM& vm)
{
    BoundNameParts parts = walkBoundNames(
        m_targetFunction,
        [&](JSObject* target) { return target->inherits(JSFunction::info()) ? static_cast<JSFunction*>(target)->nameWithoutCells(vm) : emptyString(); },
        [](JSString* name) {
            // Cached names are stored resolved.
            StringImpl* impl = name->tryGetValueImpl();
            RELEASE_ASSERT(impl);
            return String(impl);
        });
    String text = prefixWithBound(parts.count, parts.base);
    return text.isNull() ? emptyString() : text;
}

// Length.

static double lengthAfterBinding(double targetLength, double boundCount)
{
    return std::max(0.0, targetLength - boundCount);
}

double JSBoundFunction::lengthSlow(VM& vm)
{
    double bound = m_boundArgsLength;
    JSObject* target = m_targetFunction;
    double result;
    while (true) {
        if (!isBoundFunction(target)) {
            result = lengthAfterBinding(lengthOfFunctionForBind(vm, target), bound);
            break;
        }
        auto* boundTarget = static_cast<JSBoundFunction*>(target);
        if (boundTarget->m_length == boundTarget->m_length) {
            result = lengthAfterBinding(boundTarget->m_length, bound);
            break;
        }
        bound += boundTarget->m_boundArgsLength;
        target = boundTarget->m_targetFunction;
    }
    m_length = result;
    return result;
}

double lengthOfFunctionForBind(VM& vm, JSObject* target)
{
    if (isBoundFunction(target))
        return static_cast<JSBoundFunction*>(target)->length(vm);
    if (target->inherits(JSRemoteFunction::info()))
        return static_cast<JSRemoteFunction*>(target)->length();
    if (target->type() != JSFunctionType || !target->inherits(JSFunction::info()))
        return 0;
    auto* function = static_cast<JSFunction*>(target);
    if (function->isHostFunction())
        return function->nativeExecutable()->length();
    return function->jsExecutable()->unlinkedExecutable()->parameterCount();
}

// Constructibility.

static CallData constructTargetOfObject(JSObject* object)
{
    CallData data;
    if (object->type() == JSFunctionType)
        JSFunction::constructTargetFor(object, data);
    else
        object->methodTable()->constructTargetFor(object, data);
    return data;
}

bool JSBoundFunction::canConstructSlow()
{
    // Bound functions passed on the way keep their own undecided state.
    JSObject* target = m_targetFunction;
    while (isBoundFunction(target)) {
        auto* boundTarget = static_cast<JSBoundFunction*>(target);
        if (boundTarget->m_canConstruct != canConstructUnknown) {
            m_canConstruct = boundTarget->m_canConstruct;
            return m_canConstruct == 1;
        }
        target = boundTarget->m_targetFunction;
    }
    m_canConstruct = constructTargetOfObject(target).type != CallData::Type::None;
    return m_canConstruct == 1;
}

// Calls and construction.

// The bound arguments then the passed ones; false when the list overflowed.
static bool collectArguments(JSBoundFunction* function, CallFrame* callFrame, MarkedArgumentBuffer& arguments)
{
    uint32_t passed = callFrame->argumentCount();
    uint64_t total = static_cast<uint64_t>(function->boundArgsLength()) + passed;
    if (total > MarkedArgumentBuffer::inlineCapacity) {
        if (total > MarkedArgumentBuffer::maximumSize) {
            arguments.setOverflowed(true);
            return false;
        }
        arguments.ensureCapacity(static_cast<uint32_t>(total));
    }
    for (uint32_t i = 0; i < function->boundArgsLength(); ++i)
        arguments.append(function->boundArgument(i));
    for (uint32_t i = 0; i < passed; ++i)
        arguments.append(callFrame->argument(i));
    return !arguments.hasOverflowed();
}

static EncodedJSValue callTarget(JSGlobalObject* globalObject, JSBoundFunction* function, const MarkedArgumentBuffer& arguments)
{
    JSObject* target = function->targetFunction();
    CallData callData = Interpreter::callDataForFunctionObject(target);
    return JSValue::encode(Interpreter::executeCall(globalObject, target, callData, function->boundThis(), arguments));
}

EncodedJSValue boundFunctionCall(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    auto* function = static_cast<JSBoundFunction*>(callFrame->jsCallee());
    MarkedArgumentBuffer arguments;
    if (!collectArguments(function, callFrame, arguments)) {
        ThrowScope scope(globalObject->vm());
        throwOutOfMemoryError(globalObject, scope);
        return JSValue::encode(JSValue());
    }
    return callTarget(globalObject, function, arguments);
}

EncodedJSValue boundScriptFunctionCall(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    auto* function = static_cast<JSBoundFunction*>(callFrame->jsCallee());
    MarkedArgumentBuffer arguments;
    // Both counts are bounded by the stack, far below the list's limit.
    RELEASE_ASSERT(collectArguments(function, callFrame, arguments));
    return callTarget(globalObject, function, arguments);
}

EncodedJSValue boundFunctionConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* function = static_cast<JSBoundFunction*>(callFrame->jsCallee());
    JSObject* target = function->targetFunction();
    CallData constructData = constructTargetOfObject(target);
    if (constructData.type == CallData::Type::None) {
        throwException(globalObject, scope, createNotAConstructorError(globalObject, JSValue(function)));
        return JSValue::encode(JSValue());
    }
    MarkedArgumentBuffer arguments;
    if (!collectArguments(function, callFrame, arguments)) {
        throwOutOfMemoryError(globalObject, scope);
        return JSValue::encode(JSValue());
    }
    JSValue newTarget = callFrame->thisValue();
    if (newTarget == JSValue(function))
        newTarget = JSValue(target);
    JSObject* result = Interpreter::executeConstruct(target, constructData, arguments, newTarget);
    return JSValue::encode(result ? JSValue(result) : JSValue());
}

// Cell operations.

bool JSBoundFunction::instanceOfHook(JSObject* object, JSGlobalObject* globalObject, JSValue value, JSValue)
{
    VM& vm = globalObject->vm();
    JSObject* target = static_cast<JSBoundFunction*>(object)->targetFunction();
    JSValue hasInstanceValue = target->get(globalObject, vm.propertyNames->symbolHasInstance);
    if (vm.exceptionAfterServicingTraps())
        return false;
    return target->hasInstance(globalObject, value, hasInstanceValue);
}

template<typename Visitor>
static void markBoundFunctionFields(JSBoundFunction* function, Visitor& visitor)
{
    visitor.appendIfUnmarked(function->scope());
    visitor.appendIfUnmarked(function->rareData() ? static_cast<JSCell*>(function->rareData()) : function->executable());
    visitor.appendIfUnmarked(function->targetFunction());
    auto appendValue = [&](JSValue value) {
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    };
    appendValue(function->boundThis());
    if (JSCellButterfly* storage = function->boundArgumentStorage())
        visitor.appendIfUnmarked(storage);
    else {
        for (uint32_t i = 0; i < function->boundArgsLength(); ++i)
            appendValue(function->boundArgument(i));
    }
    if (JSString* name = function->nameMayBeNull())
        visitor.appendIfUnmarked(name);
}

void JSBoundFunction::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    markBoundFunctionFields(static_cast<JSBoundFunction*>(cell), visitor);
}

void JSBoundFunction::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    markBoundFunctionFields(static_cast<JSBoundFunction*>(cell), visitor);
}

JSObject* JSBoundFunction::boundArgsCopy(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSGlobalObject* realm = structure()->realm();
    RELEASE_ASSERT(realm);
    Structure* arrayStructure = realm->arrayStructureForIndexingType(IsArray | UndecidedShape);
    RELEASE_ASSERT(arrayStructure);
    JSObject* array = JSArray::tryCreate(vm, arrayStructure, 0);
    RELEASE_ASSERT(array);
    for (uint32_t i = 0; i < m_boundArgsLength; ++i) {
        array->putDirectIndex(globalObject, i, boundArgument(i));
        if (vm.exceptionAfterServicingTraps())
            return nullptr;
    }
    return array;
}

} // namespace ZVN
