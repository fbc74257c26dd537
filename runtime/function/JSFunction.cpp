#include "runtime/function/JSFunction.h"

#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <cmath>
#include <new>

namespace ZVN {

struct JSFunctionLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSFunction, m_executableOrRareData) == JSFunction::offsetOfExecutableOrRareData());
    static_assert(sizeof(JSFunction) == 32);
};

const ClassInfo JSCallee::s_info = ZVN_CLASS_INFO("Callee", &JSObject::s_info, nullptr, noCellTypeRange(), JSCallee);
const ClassInfo JSFunction::s_info = ZVN_CLASS_INFO("Function", &JSCallee::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFunction);
const ClassInfo JSFunction::s_arrowFunctionInfo = ZVN_CLASS_INFO("Function", &JSFunction::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFunction);
const ClassInfo JSFunction::s_strictFunctionInfo = ZVN_CLASS_INFO("Function", &JSFunction::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFunction);
const ClassInfo JSFunction::s_sloppyFunctionInfo = ZVN_CLASS_INFO("Function", &JSFunction::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFunction);
const ClassInfo FunctionRareData::s_info = ZVN_CLASS_INFO("FunctionRareData", nullptr, nullptr, noCellTypeRange(), FunctionRareData);

template<typename Visitor>
void JSCallee::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(static_cast<JSCallee*>(cell)->m_scope);
}

ZVN_DEFINE_MARK_CHILDREN(JSCallee, JSObject)

// The tagged word is read once: the rare data may replace the executable
// while a collector thread visits.
template<typename Visitor>
void JSFunction::visitChildren(JSCell* cell, Visitor& visitor)
{
    uintptr_t word = std::atomic_ref<uintptr_t>(static_cast<JSFunction*>(cell)->m_executableOrRareData).load(std::memory_order_relaxed);
    if (word > rareDataTag)
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(word & ~rareDataTag));
}

ZVN_DEFINE_MARK_CHILDREN(JSFunction, JSCallee)

// Reified "length" and "name": ReadOnly | DontEnum; "prototype": DontEnum |
// DontDelete.
static constexpr unsigned lengthAndNameAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
static constexpr unsigned prototypeAttributes = PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

// Parse modes 0, 1, 2 and 15-18 give functions a "prototype".
static bool parseModeHasPrototype(uint8_t mode)
{
    return mode < 32 && ((0x78007u >> mode) & 1);
}

static bool isGeneratorParseMode(uint8_t mode)
{
    return mode == SourceParseMode::GeneratorBodyMode || mode == SourceParseMode::GeneratorWrapperFunctionMode;
}

static bool isAsyncGeneratorParseMode(uint8_t mode)
{
    return mode == SourceParseMode::AsyncGeneratorBodyMode || mode == SourceParseMode::AsyncGeneratorWrapperFunctionMode;
}

JSCallee::JSCallee(VM& vm, Structure* structure, JSObject* scope)
    : JSObject(vm, structure)
    , m_scope(scope)
{
}

JSFunction::JSFunction(VM& vm, Structure* structure, JSObject* scope, JSCell* executable)
    : JSCallee(vm, structure, scope)
    , m_executableOrRareData(reinterpret_cast<uintptr_t>(executable))
{
}

Structure* JSFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, HasCustomGetOwnProperty | ImplementsOrdinaryHasInstance), info(), NonArray, 0);
}

JSFunction* JSFunction::create(VM& vm, JSGlobalObject* globalObject, unsigned length, const String& name, NativeFunction function,
    uint8_t implementationVisibility, uint8_t intrinsic, NativeFunction constructor, const SignatureRecord* signature)
{
    NativeExecutable* executable = vm.getHostFunction(function, implementationVisibility, intrinsic, constructor, signature, length, name);
    Structure* structure = globalObject->hostFunctionStructure();
    RELEASE_ASSERT(structure);
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFunction, JSFunction>();
    return new (memory) JSFunction(vm, structure, globalObject, executable);
}

// Script functions: the ordinary instanceof walk; a class that answers for
// its own calls; own properties made lazily, so the class's lookup runs,
// listing the keys reifies them before a seal or freeze, and the class's put
// runs even where the function is only on a prototype chain.
static constexpr uint8_t scriptFunctionInlineTypeFlags = ImplementsOrdinaryHasInstance | ClassProvidesCallData | HasCustomGetOwnProperty;
static constexpr uint16_t scriptFunctionOutOfLineTypeFlags = OverridesHasInstance | ReifiesOnOwnKeys | OverridesPutForPrototypeChain;
static_assert(scriptFunctionInlineTypeFlags == 0x0e && scriptFunctionOutOfLineTypeFlags == 0x0405);

Structure* JSFunction::createScriptFunctionStructure(VM& vm, JSGlobalObject* globalObject, ScriptStructureKind kind)
{
    const ClassInfo* classInfo = &s_sloppyFunctionInfo;
    if (kind == ScriptStructureKind::Arrow)
        classInfo = &s_arrowFunctionInfo;
    else if (kind == ScriptStructureKind::StrictWithPrototype || kind == ScriptStructureKind::StrictWithoutPrototype)
        classInfo = &s_strictFunctionInfo;
    JSObject* prototype = globalObject->functionPrototype();
    prototype->markAsPrototype(vm);
    return Structure::create(vm, globalObject, JSValue(prototype), TypeInfo(JSFunctionType, scriptFunctionInlineTypeFlags, scriptFunctionOutOfLineTypeFlags), classInfo, NonArray, 0);
}

Structure* JSFunction::selectStructure(JSGlobalObject* globalObject, FunctionExecutable* executable)
{
    UnlinkedFunctionExecutable* unlinked = executable->unlinkedExecutable();
    ScriptStructureKind kind;
    if (unlinked->parseMode() == SourceParseMode::ArrowFunctionMode)
        kind = ScriptStructureKind::Arrow;
    else {
        bool withPrototype = parseModeHasPrototype(unlinked->parseMode()) || unlinked->isClassConstructorFunction();
        if (executable->isInStrictContext())
            kind = withPrototype ? ScriptStructureKind::StrictWithPrototype : ScriptStructureKind::StrictWithoutPrototype;
        else
            kind = withPrototype ? ScriptStructureKind::SloppyWithPrototype : ScriptStructureKind::SloppyWithoutPrototype;
    }
    return globalObject->scriptFunctionStructure(unlinked->isBuiltinFunction(), static_cast<uint8_t>(kind));
}

JSFunction* JSFunction::create(VM& vm, FunctionExecutable* executable, JSObject* scope, Structure* structure)
{
    RELEASE_ASSERT(structure);
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFunction, JSFunction>();
    auto* function = new (memory) JSFunction(vm, structure, scope, executable);
    if (!executable->singletonIsInvalidated()) {
        executable->notifyCreation(vm, function, "Allocating a function");
        if (executable->singletonIsInvalidated())
            executable->unlinkedExecutable()->setHadMultipleFunctions();
    }
    return function;
}

JSFunction* JSFunction::create(VM& vm, FunctionExecutable* executable, JSObject* scope, JSGlobalObject* globalObject)
{
    return create(vm, executable, scope, selectStructure(globalObject, executable));
}

JSCell* JSFunction::executable() const
{
    if (m_executableOrRareData & rareDataTag)
        return reinterpret_cast<FunctionRareData*>(m_executableOrRareData & ~rareDataTag)->executable();
    return reinterpret_cast<JSCell*>(m_executableOrRareData);
}

bool JSFunction::isHostFunction() const
{
    return executable()->type() == NativeExecutableType;
}

NativeExecutable* JSFunction::nativeExecutable() const
{
    RELEASE_ASSERT(isHostFunction());
    return static_cast<NativeExecutable*>(executable());
}

bool JSFunction::isHostOrBuiltinFunction() const
{
    return isHostFunction() || jsExecutable()->isBuiltinFunction();
}

FunctionExecutable* JSFunction::jsExecutable() const
{
    RELEASE_ASSERT(!isHostFunction());
    return static_cast<FunctionExecutable*>(executable());
}

bool JSFunction::hasLazyPrototype() const
{
    if (isHostFunction())
        return false;
    UnlinkedFunctionExecutable* unlinked = jsExecutable()->unlinkedExecutable();
    if (unlinked->isBuiltinFunction())
        return false;
    return parseModeHasPrototype(unlinked->parseMode()) || unlinked->isClassConstructorFunction();
}

FunctionRareData* JSFunction::rareData() const
{
    if (m_executableOrRareData & rareDataTag)
        return reinterpret_cast<FunctionRareData*>(m_executableOrRareData & ~rareDataTag);
    return nullptr;
}

FunctionRareData* JSFunction::ensureRareData(VM& vm)
{
    if (FunctionRareData* data = rareData())
        return data;
    return createRareData(vm);
}

FunctionRareData* JSFunction::createRareData(VM& vm)
{
    RELEASE_ASSERT(!rareData());
    FunctionRareData* data = FunctionRareData::create(vm, executable());
    // Published fully built: a concurrent marker reads the word once.
    std::atomic_thread_fence(std::memory_order_release);
    m_executableOrRareData = reinterpret_cast<uintptr_t>(data) | rareDataTag;
    vm.writeBarrier(this, JSValue(data));
    return data;
}

JSObject* JSFunction::prototypeForAllocation(VM& vm, JSGlobalObject* globalObject)
{
    DeferTerminationScope deferTermination(vm);
    ThrowScope scope(vm);
    JSValue prototype = get(globalObject, vm.propertyNames->prototype);
    RELEASE_ASSERT(!scope.exception());
    if (prototype.isObject())
        return asObject(prototype);
    if (isHostOrBuiltinFunction())
        return structure()->realm()->objectPrototype();
    JSGlobalObject* realm = this->scope()->structure()->realm();
    RELEASE_ASSERT(realm);
    uint8_t mode = jsExecutable()->parseMode();
    if (isGeneratorParseMode(mode))
        return realm->generatorPrototype();
    if (isAsyncGeneratorParseMode(mode))
        return realm->asyncGeneratorPrototype();
    return realm->objectPrototype();
}

// Call and construct targets.

void JSFunction::callTargetFor(JSCell* cell, CallData& callData)
{
    auto* function = static_cast<JSFunction*>(cell);
    if (!function->isHostFunction()) {
        callData.type = CallData::Type::JS;
        callData.js.functionExecutable = function->jsExecutable();
        callData.js.scope = function->scope();
        return;
    }
    NativeExecutable* executable = function->nativeExecutable();
    callData.type = CallData::Type::Native;
    callData.native.function = executable->function();
    // WebAssembly functions have their own class record, not built yet.
    callData.native.isBoundFunction = function->classInfo() == JSBoundFunction::info();
    callData.native.isWasm = false;
}

void JSFunction::constructTargetFor(JSCell* cell, CallData& callData)
{
    auto* function = static_cast<JSFunction*>(cell);
    callData.type = CallData::Type::None;
    if (!function->isHostFunction()) {
        FunctionExecutable* executable = function->jsExecutable();
        if (!executable->unlinkedExecutable()->isConstructible())
            return;
        callData.type = CallData::Type::JS;
        callData.js.functionExecutable = executable;
        callData.js.scope = function->scope();
        return;
    }
    NativeExecutable* executable = function->nativeExecutable();
    // A bound function answers from its cached state, resolving it once.
    bool isBound = function->classInfo() == JSBoundFunction::info();
    if (isBound ? !static_cast<JSBoundFunction*>(function)->canConstruct() : executable->constructor() == notAConstructorHostFunction)
        return;
    callData.type = CallData::Type::Native;
    callData.native.function = executable->constructor();
    callData.native.isBoundFunction = isBound;
    callData.native.isWasm = false;
}

EncodedJSValue notAConstructorHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwException(globalObject, scope, createNotAConstructorError(globalObject, callFrame->calleeValue())));
}

// Lazy own properties.

JSFunction::PropertyStatus JSFunction::reifyLazyPropertyIfNeeded(VM& vm, JSGlobalObject* globalObject, PropertyName name)
{
    PropertyStatus status = reifyLazyPropertyWithoutNotingTransitions(vm, globalObject, name);
    // Caches must learn that "length" or "name" was touched after the
    // structure changed. Bound functions keep their own record.
    if (classInfo() != JSBoundFunction::info() && structure()->hasFlag(StructureFlag::CreatedByTransition)) {
        if (name == vm.propertyNames->length)
            ensureRareData(vm)->setFlag(FunctionRareData::hasModifiedLengthForBoundOrNonHostFunction);
        else if (name == vm.propertyNames->name)
            ensureRareData(vm)->setFlag(FunctionRareData::hasModifiedNameForBoundOrNonHostFunction);
    }
    return status;
}

JSFunction::PropertyStatus JSFunction::reifyLazyPropertyWithoutNotingTransitions(VM& vm, JSGlobalObject* globalObject, PropertyName name)
{
    if (isHostOrBuiltinFunction())
        return reifyLazyPropertyForHostOrBuiltinIfNeeded(vm, globalObject, name);
    PropertyStatus status = materializePrototype(vm, globalObject, name);
    if (status != PropertyStatus::NotLazy)
        return status;
    if (name == vm.propertyNames->length)
        return reifyLazyLengthIfNeeded(vm, globalObject);
    if (name == vm.propertyNames->name) {
        FunctionRareData* data = rareData();
        if (data && data->hasFlag(FunctionRareData::hasReifiedName))
            return PropertyStatus::Lazy;
        return materializeName(vm, globalObject, nameForReification(vm));
    }
    return PropertyStatus::NotLazy;
}

JSFunction::PropertyStatus JSFunction::reifyLazyPropertyForHostOrBuiltinIfNeeded(VM& vm, JSGlobalObject* globalObject, PropertyName name)
{
    if (name == vm.propertyNames->length)
        return reifyLazyLengthIfNeeded(vm, globalObject);
    return materializeHostName(vm, globalObject, name);
}

JSFunction::PropertyStatus JSFunction::reifyLazyLengthIfNeeded(VM& vm, JSGlobalObject* globalObject)
{
    FunctionRareData* data = rareData();
    if (data && data->hasFlag(FunctionRareData::hasReifiedLength))
        return PropertyStatus::Lazy;
    return materializeLength(vm, globalObject);
}

// A nested definition: runtime code defines a property while another
// definition may be under way.
class NestedDefinitionScope {
public:
    explicit NestedDefinitionScope(VM& vm)
        : m_vm(vm)
    {
        ++m_vm.reificationDepth;
    }
    ~NestedDefinitionScope() { --m_vm.reificationDepth; }

private:
    VM& m_vm;
};

JSFunction::PropertyStatus JSFunction::materializeLength(VM& vm, JSGlobalObject*)
{
    FunctionRareData* data = ensureRareData(vm);
    double length;
    if (classInfo() == JSBoundFunction::info())
        length = static_cast<JSBoundFunction*>(this)->length(vm);
    else
        length = isHostFunction() ? nativeExecutable()->length() : jsExecutable()->unlinkedExecutable()->parameterCount();
    JSValue value;
    if (length <= INT32_MAX && length == std::trunc(length) && !(length == 0 && std::signbit(length)))
        value = jsNumber(static_cast<int32_t>(length));
    else
        value = jsDoubleNumber(length);
    data->setFlag(FunctionRareData::hasReifiedLength);
    NestedDefinitionScope nested(vm);
    putDirect(vm, vm.propertyNames->length, value, lengthAndNameAttributes);
    return PropertyStatus::Reified;
}

JSFunction::PropertyStatus JSFunction::materializeName(VM& vm, JSGlobalObject* globalObject, const String& declaredName)
{
    FunctionRareData* data = ensureRareData(vm);
    ThrowScope scope(vm);
    String name = declaredName;
    uint8_t mode = isHostFunction() ? SourceParseMode::NormalFunctionMode : jsExecutable()->parseMode();
    if (mode == SourceParseMode::GetterMode || mode == SourceParseMode::SetterMode) {
        bool isGetter = mode == SourceParseMode::GetterMode;
        // "get " or "set " must fit in front of the name.
        if (name.length() > 0x7ffffffbu) {
            throwException(globalObject, scope,
                createOutOfMemoryError(globalObject, isGetter ? "Getter name is too long"_s : "Setter name is too long"_s));
            name = String();
        } else {
            StringBuilder builder;
            builder.append(isGetter ? "get "_s : "set "_s);
            if (!name.isNull())
                builder.append(name);
            name = builder.toString();
        }
    }
    RETURN_IF_EXCEPTION(scope, PropertyStatus::Lazy);
    data->setFlag(FunctionRareData::hasReifiedName);
    JSString* value;
    if (name.isNull() || name.isEmpty())
        value = vm.smallStrings.emptyString();
    else if (name.length() == 1 && name[0] < 256)
        value = vm.smallStrings.singleCharacterString(static_cast<uint8_t>(name[0]));
    else
        value = JSString::create(vm, String(name));
    NestedDefinitionScope nested(vm);
    putDirect(vm, vm.propertyNames->name, JSValue(value), lengthAndNameAttributes);
    return PropertyStatus::Reified;
}

JSFunction::PropertyStatus JSFunction::materializeHostName(VM& vm, JSGlobalObject* globalObject, PropertyName name)
{
    if (name != vm.propertyNames->name)
        return PropertyStatus::NotLazy;
    FunctionRareData* data = rareData();
    if (data && data->hasFlag(FunctionRareData::hasReifiedName))
        return PropertyStatus::Lazy;
    if (!isHostFunction())
        return materializeName(vm, globalObject, nameForReification(vm));
    JSString* value;
    if (classInfo() == JSBoundFunction::info()) {
        ThrowScope scope(vm);
        String boundName = static_cast<JSBoundFunction*>(this)->name(vm)->value(globalObject);
        RETURN_IF_EXCEPTION(scope, PropertyStatus::Lazy);
        if (boundName.length() > KTL::StringImpl::maxLength8Bit - 6) {
            throwOutOfMemoryError(globalObject, scope);
            return PropertyStatus::Lazy;
        }
        StringBuilder builder;
        builder.append("bound "_s);
        builder.append(boundName);
        value = JSString::create(vm, builder.toString());
    } else
        value = nativeExecutable()->nameString(vm);
    ensureRareData(vm)->setFlag(FunctionRareData::hasReifiedName);
    NestedDefinitionScope nested(vm);
    putDirect(vm, vm.propertyNames->name, JSValue(value), lengthAndNameAttributes);
    return PropertyStatus::Reified;
}

JSFunction::PropertyStatus JSFunction::materializePrototype(VM& vm, JSGlobalObject*, PropertyName name)
{
    if (name != vm.propertyNames->prototype || !hasLazyPrototype())
        return PropertyStatus::NotLazy;
    if (getDirect(vm, vm.propertyNames->prototype))
        return PropertyStatus::Lazy;
    JSObject* prototype = makePrototypeObject(vm);
    NestedDefinitionScope nested(vm);
    putDirect(vm, vm.propertyNames->prototype, JSValue(prototype), prototypeAttributes);
    return PropertyStatus::Reified;
}

JSObject* JSFunction::makePrototypeObject(VM& vm)
{
    JSGlobalObject* realm = scope()->structure()->realm();
    RELEASE_ASSERT(realm);
    uint8_t mode = jsExecutable()->parseMode();
    if (isGeneratorParseMode(mode))
        return JSObject::create(vm, JSObject::createStructure(vm, realm, JSValue(realm->generatorPrototype())));
    if (isAsyncGeneratorParseMode(mode))
        return JSObject::create(vm, JSObject::createStructure(vm, realm, JSValue(realm->asyncGeneratorPrototype())));
    JSObject* prototype = JSObject::create(vm, realm->plainObjectStructure());
    prototype->putDirect(vm, vm.propertyNames->constructor, JSValue(this), PropertyAttribute::DontEnum);
    return prototype;
}

String JSFunction::nameForReification(VM& vm)
{
    const String& declared = jsExecutable()->unlinkedExecutable()->declaredName();
    if (declared.impl() == vm.propertyNames->privateStarDefault.impl())
        return String(vm.propertyNames->keywordDefault.impl());
    return declared;
}

void JSFunction::setFunctionName(JSGlobalObject* globalObject, JSValue key)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    FunctionRareData* data = rareData();
    if (data && data->hasFlag(FunctionRareData::hasReifiedName))
        return;
    String name;
    if (key.isCell() && key.asCell()->isSymbol()) {
        JSString* description = static_cast<Symbol*>(key.asCell())->description(vm);
        if (description) {
            String text = description->getString(globalObject);
            RETURN_IF_EXCEPTION(scope, void());
            // "[" + description + "]" must stay within the longest string.
            if (text.length() >= KTL::StringImpl::maxLength8Bit - 1) {
                throwException(globalObject, scope, createOutOfMemoryError(globalObject, "Function name is too long"_s));
                return;
            }
            StringBuilder builder;
            builder.append("["_s);
            builder.append(text);
            builder.append("]"_s);
            name = builder.toString();
        } else
            name = emptyString();
    } else {
        RELEASE_ASSERT(key.isCell() && key.asCell()->isString());
        name = key.asCell()->getString(globalObject);
        RETURN_IF_EXCEPTION(scope, void());
    }
    materializeName(vm, globalObject, name);
}

// Names.

String JSFunction::name(VM& vm)
{
    if (classInfo() == JSBoundFunction::info()) {
        StringImpl* name = static_cast<JSBoundFunction*>(this)->name(vm)->tryGetValueImpl();
        RELEASE_ASSERT(name);
        return String(name);
    }
    if (isHostFunction())
        return nativeExecutable()->name();
    const String& declared = jsExecutable()->unlinkedExecutable()->declaredName();
    if (declared.impl() == vm.propertyNames->privateStarDefault.impl())
        return emptyString();
    return declared;
}

String JSFunction::nameWithoutCells(VM& vm)
{
    if (classInfo() == JSBoundFunction::info())
        return static_cast<JSBoundFunction*>(this)->nameString(vm);
    return name(vm);
}

String JSFunction::displayName(VM& vm)
{
    JSValue value = getDirect(vm, vm.propertyNames->displayName);
    if (value.isCell() && value.asCell()->isString())
        return String(static_cast<JSString*>(value.asCell())->tryGetValueImpl());
    return String();
}

String JSFunction::bestDisplayName(VM& vm)
{
    String display = displayName(vm);
    if (!display.isNull() && !display.isEmpty())
        return display;
    String name = this->name(vm);
    if (!name.isEmpty() || isHostOrBuiltinFunction())
        return name;
    return jsExecutable()->unlinkedExecutable()->declaredName();
}

String ownDataPropertyString(VM& vm, JSObject* object, PropertyName name)
{
    unsigned attributes = 0;
    JSValue value = object->getDirect(vm, name, attributes);
    if (!value || (attributes & (PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue)) || !value.isString())
        return String();
    JSString* string = asString(value);
    if (StringImpl* impl = string->tryGetValueImpl())
        return String(impl);
    JSGlobalObject* realm = object->structure()->realm();
    if (!realm)
        return String();
    String text = string->value(realm);
    if (vm.exception())
        vm.clearPendingException();
    return text;
}

String JSFunction::calculatedDisplayName(VM& vm)
{
    String display = ownDataPropertyString(vm, this, vm.propertyNames->displayName);
    if (!display.isNull())
        return display;
    String name = ownDataPropertyString(vm, this, vm.propertyNames->name);
    if (!name.isNull())
        return name;
    name = nameWithoutCells(vm);
    if (name.isEmpty() && !isHostOrBuiltinFunction())
        return jsExecutable()->unlinkedExecutable()->declaredName();
    return name;
}

String displayNameOfObject(VM& vm, JSObject* object)
{
    if (object->type() == JSFunctionType) {
        unsigned attributes = 0;
        JSValue value = object->getDirect(vm, vm.propertyNames->displayName, attributes);
        if (value && !(attributes & (PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue))
            && value.isCell() && value.asCell()->isString())
            return String(static_cast<JSString*>(value.asCell())->tryGetValueImpl());
        auto* function = static_cast<JSFunction*>(object);
        String name = function->nameWithoutCells(vm);
        if (name.isEmpty() && !function->isHostOrBuiltinFunction())
            return function->jsExecutable()->unlinkedExecutable()->declaredName();
        return name;
    }
    // Internal functions name themselves once they exist.
    return emptyString();
}

// Cell operations that observe own properties.

static constexpr const char* prototypeStoreReason = "Store to prototype property of a function";

bool JSFunction::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* function = static_cast<JSFunction*>(cell);
    if (function->structure()->hasFlag(StructureFlag::MadePropertiesImmutable) && slot.thisValue() == JSValue(function)) {
        scope.release();
        return JSObject::put(cell, globalObject, name, value, slot);
    }
    if (name == vm.propertyNames->prototype) {
        if (FunctionRareData* data = function->rareData())
            data->clearAllocationProfiles(vm, prototypeStoreReason);
        // A store to "prototype" of a function whose prototype is still lazy
        // makes it, with the stored value; another receiver gets its own.
        if (function->hasLazyPrototype() && !function->getDirect(vm, vm.propertyNames->prototype)) {
            if (slot.thisValue() != JSValue(function)) {
                scope.release();
                return JSObject::finishPutOnReceiver(globalObject, name, value, slot);
            }
            NestedDefinitionScope nested(vm);
            function->putDirect(vm, vm.propertyNames->prototype, value, prototypeAttributes);
            return true;
        }
    } else {
        function->reifyLazyPropertyIfNeeded(vm, globalObject, name);
        if (vm.exceptionAfterServicingTraps())
            return false;
    }
    scope.release();
    return JSObject::put(cell, globalObject, name, value, slot);
}

bool JSFunction::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* function = static_cast<JSFunction*>(cell);
    // The lazy property must exist before it can be deleted.
    function->reifyLazyPropertyIfNeeded(vm, globalObject, name);
    RETURN_IF_EXCEPTION(scope, false);
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

bool JSFunction::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* function = static_cast<JSFunction*>(object);
    if (name == vm.propertyNames->prototype && function->hasLazyPrototype())
        function->materializePrototype(vm, globalObject, name);
    else {
        function->reifyLazyPropertyWithoutNotingTransitions(vm, globalObject, name);
        RETURN_IF_EXCEPTION(scope, false);
    }
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

void JSFunction::ownSpecialKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    VM& vm = globalObject->vm();
    auto* function = static_cast<JSFunction*>(object);
    // A lookup that throws counts as not found, and its exception goes.
    auto isFound = [&](const Identifier& name, bool enumerableOnly) {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        bool found = getOwnProperty(object, globalObject, name, slot);
        if (vm.exceptionAfterServicingTraps()) {
            vm.clearPendingException();
            return false;
        }
        return found && !(enumerableOnly && (slot.attributes() & PropertyAttribute::DontEnum));
    };

    if (mode == DontEnumPropertiesMode::Include) {
        FunctionRareData* data = function->rareData();
        // Listed unless reified and then deleted.
        if (!data || !data->hasFlag(FunctionRareData::hasReifiedLength) || isFound(vm.propertyNames->length, false))
            names.add(vm.propertyNames->length);
        if (!data || !data->hasFlag(FunctionRareData::hasReifiedName) || isFound(vm.propertyNames->name, false))
            names.add(vm.propertyNames->name);
        if (function->hasLazyPrototype())
            names.add(vm.propertyNames->prototype);
        return;
    }
    if (isFound(vm.propertyNames->length, true))
        names.add(vm.propertyNames->length);
    if (isFound(vm.propertyNames->name, true))
        names.add(vm.propertyNames->name);
}

bool JSFunction::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* function = static_cast<JSFunction*>(object);
    if (!function->structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        if (name == vm.propertyNames->prototype) {
            if (FunctionRareData* data = function->rareData())
                data->clearAllocationProfiles(vm, prototypeStoreReason);
            if (function->hasLazyPrototype() && !function->getDirect(vm, vm.propertyNames->prototype)) {
                // Class constructors of kinds 1 and 2 take a data descriptor
                // as it is, with no prototype object made first; other
                // functions get their prototype object, then the ordinary
                // definition applies the descriptor to it.
                uint8_t kind = function->jsExecutable()->unlinkedExecutable()->constructorKind();
                if ((kind == 1 || kind == 2) && !descriptor.isAccessorDescriptor()) {
                    JSValue value = descriptor.value() ? descriptor.value() : jsUndefined();
                    NestedDefinitionScope nested(vm);
                    function->putDirect(vm, name, value, descriptor.attributes());
                    return true;
                }
                function->materializePrototype(vm, globalObject, name);
            }
        } else {
            function->reifyLazyPropertyIfNeeded(vm, globalObject, name);
            if (vm.exceptionAfterServicingTraps())
                return false;
        }
    }
    scope.release();
    return JSObject::defineOwnProperty(object, globalObject, name, descriptor, shouldThrow);
}

} // namespace ZVN
