#include "runtime/buffers/JSArrayBuffer.h"

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSArrayBuffer::s_info = ZVN_CLASS_INFO("ArrayBuffer", &JSObject::s_info, nullptr, cellTypeRange(ArrayBufferType, ArrayBufferType), JSArrayBuffer);

JSArrayBuffer* JSArrayBuffer::create(VM& vm, Structure* structure, RefPtr<ArrayBuffer>&& buffer)
{
    ArrayBuffer* impl = buffer.get();
    RELEASE_ASSERT(impl);
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSArrayBuffer, JSArrayBuffer>();
    auto* cell = new (memory) JSArrayBuffer(vm, structure, impl);
    vm.heap.addArrayBufferReference(cell, impl, 0);
    vm.arrayBufferWrapperController.registerWrapper(vm, *impl, cell);
    return cell;
}

Structure* JSArrayBuffer::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ArrayBufferType), info(), NonArray, 0);
}

void JSArrayBuffer::setAssociatedWasmMemory(VM& vm, JSCell* memory)
{
    m_associatedWasmMemory = memory;
    vm.writeBarrier(this);
}

size_t JSArrayBuffer::memoryFootprint(JSCell* cell)
{
    auto* buffer = static_cast<JSArrayBuffer*>(cell);
    return JSObject::memoryFootprint(cell) + buffer->m_impl->byteLength() + sizeof(ArrayBuffer);
}

void JSArrayBuffer::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    if (JSCell* memory = static_cast<JSArrayBuffer*>(cell)->m_associatedWasmMemory)
        visitor.append(memory);
}

void JSArrayBuffer::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    if (JSCell* memory = static_cast<JSArrayBuffer*>(cell)->m_associatedWasmMemory)
        visitor.appendIfUnmarked(memory);
}

Structure* JSGlobalObject::arrayBufferStructure(BufferSharing sharing)
{
    if (sharing == BufferSharing::Private)
        return arrayBufferClass().structure(this);
    Structure*& structure = m_arrayBufferStructures[static_cast<unsigned>(sharing)];
    if (!structure) {
        structure = JSArrayBuffer::createStructure(vm(), this, JSValue(m_objectPrototype));
        vm().writeBarrier(this);
    }
    return structure;
}

} // namespace ZVN
