// The classes whose global names options decide: SharedArrayBuffer,
// DisposableStack and AsyncDisposableStack. Their slots are registered
// whatever the options say, so the builtins reach them through the link-time
// constants.
//
// Skeletons until the buffer and resource-management work lands: every
// method and both constructor entries throw "... is not implemented yet".

#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectSkeletons.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

using Names = CommonIdentifiers;
constexpr unsigned ReadOnlyDontEnum = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;

void putToStringTag(VM& vm, JSObject* object, const char* tag)
{
    object->putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(JSString::create(vm, String::fromUTF8(tag))), ReadOnlyDontEnum);
}

// The species accessor of the constructor: the realm's SharedArrayBuffer one.
void initializeSharedArrayBufferClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    JSObject* prototype = createPlainPrototype(vm, global, JSValue(global->objectPrototype()));
    putSkeletonMethods(vm, global, prototype,
        { { "byteLength", nullptr, 0, true }, { "growable", nullptr, 0, true }, { "maxByteLength", nullptr, 0, true }, { "grow", nullptr, 1 }, { "slice", nullptr, 2 } });
    putToStringTag(vm, prototype, "SharedArrayBuffer");
    init.setPrototype(prototype);
    init.setStructure(LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(ObjectType), JSObject::info()));
    InternalFunction* constructor = createSkeletonConstructor(vm, global, "SharedArrayBuffer", 1, prototype);
    constructor->putDirectAccessorWithoutTransition(vm, vm.propertyNames->symbolSpecies, global->speciesGetterSetter(2), PropertyAttribute::Accessor | PropertyAttribute::DontEnum);
    init.setConstructor(constructor);
}

template<bool isAsync>
void initializeDisposableStackClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    JSObject* prototype = createPlainPrototype(vm, global, JSValue(global->objectPrototype()));
    const char* dispose = isAsync ? "disposeAsync" : "dispose";
    putSkeletonMethods(vm, global, prototype,
        { { "adopt", nullptr, 2 }, { "defer", nullptr, 1 }, { dispose, nullptr, 0 }, { "move", nullptr, 0 }, { "use", nullptr, 1 }, { "disposed", nullptr, 0, true } });
    // The dispose method under its symbol is the same function.
    const Identifier& symbol = isAsync ? vm.propertyNames->symbolAsyncDispose : vm.propertyNames->symbolDispose;
    prototype->putDirectWithoutTransition(vm, symbol, prototype->getDirect(vm, Identifier::fromString(vm, dispose)), PropertyAttribute::DontEnum);
    const char* name = isAsync ? "AsyncDisposableStack" : "DisposableStack";
    putToStringTag(vm, prototype, name);
    init.setPrototype(prototype);
    if constexpr (isAsync)
        init.setStructure(JSAsyncDisposableStack::createStructure(vm, global, JSValue(prototype)));
    else
        init.setStructure(JSDisposableStack::createStructure(vm, global, JSValue(prototype)));
    init.setConstructor(createSkeletonConstructor(vm, global, name, 0, prototype));
}

constexpr LazyClassSlot::Constant sharedArrayBufferClassConstant = LazyClassSlot::makeConstant(initializeSharedArrayBufferClass);
constexpr LazyClassSlot::Constant disposableStackClassConstant = LazyClassSlot::makeConstant(initializeDisposableStackClass<false>);
constexpr LazyClassSlot::Constant asyncDisposableStackClassConstant = LazyClassSlot::makeConstant(initializeDisposableStackClass<true>);

} // namespace

void JSGlobalObject::registerSharedArrayBufferClass()
{
    m_sharedArrayBufferClass.initLater(sharedArrayBufferClassConstant);
}

void JSGlobalObject::registerDisposableStackClasses()
{
    m_disposableStackClass.initLater(disposableStackClassConstant);
    m_asyncDisposableStackClass.initLater(asyncDisposableStackClassConstant);
}

} // namespace ZVN
