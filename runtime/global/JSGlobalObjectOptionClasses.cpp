// The classes whose global names options decide: SharedArrayBuffer,
// DisposableStack and AsyncDisposableStack. Their slots are registered
// whatever the options say, so the builtins reach them through the link-time
// constants.

#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferConstructor.h"
#include "runtime/buffers/JSArrayBufferPrototype.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/iterator/DisposableStackClasses.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

void initializeSharedArrayBufferClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    JSObject* prototype = JSArrayBufferPrototype::create(vm, global, JSArrayBufferPrototype::createStructure(vm, global, JSValue(global->objectPrototype())), BufferSharing::Shared);
    init.setPrototype(prototype);
    init.setStructure(JSArrayBuffer::createStructure(vm, global, JSValue(prototype)));
    Structure* constructorStructure = JSArrayBufferConstructor::createStructure(vm, global, JSValue(global->functionPrototype()));
    init.setConstructor(JSArrayBufferConstructor::create(vm, constructorStructure, prototype, BufferSharing::Shared));
}

template<typename Stack, typename Prototype, typename Constructor>
void initializeDisposableStackClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    JSObject* prototype = Prototype::create(vm, global, Prototype::createStructure(vm, global, JSValue(global->objectPrototype())));
    init.setPrototype(prototype);
    init.setStructure(Stack::createStructure(vm, global, JSValue(prototype)));
    init.setConstructor(Constructor::create(vm, Constructor::createStructure(vm, global, JSValue(global->functionPrototype())), prototype));
}

constexpr LazyClassSlot::Constant sharedArrayBufferClassConstant = LazyClassSlot::makeConstant(initializeSharedArrayBufferClass);
constexpr LazyClassSlot::Constant disposableStackClassConstant
    = LazyClassSlot::makeConstant(initializeDisposableStackClass<JSDisposableStack, DisposableStackPrototype, DisposableStackConstructor>);
constexpr LazyClassSlot::Constant asyncDisposableStackClassConstant
    = LazyClassSlot::makeConstant(initializeDisposableStackClass<JSAsyncDisposableStack, AsyncDisposableStackPrototype, AsyncDisposableStackConstructor>);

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
