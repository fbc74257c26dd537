#include "runtime/function/NativeExecutable.h"

#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo NativeExecutable::s_info = ZVN_CLASS_INFO("NativeExecutable", nullptr, nullptr, cellTypeRange(NativeExecutableType, NativeExecutableType), NativeExecutable);

NativeExecutable::NativeExecutable(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct, uint8_t implementationVisibility,
    uint8_t intrinsic, const SignatureRecord* signature, uint32_t length, const String& name)
    : JSCell(vm, structure)
    , m_function(call)
    , m_constructor(construct)
    , m_signature(signature)
    , m_name(name)
    , m_length(length)
    , m_implementationVisibility(implementationVisibility)
    , m_intrinsic(intrinsic)
{
}

Structure* NativeExecutable::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(NativeExecutableType), info());
}

NativeExecutable* NativeExecutable::create(VM& vm, NativeFunction call, NativeFunction construct, uint8_t implementationVisibility,
    uint8_t intrinsic, const SignatureRecord* signature, uint32_t length, const String& name)
{
    if (!vm.nativeExecutableStructure)
        vm.nativeExecutableStructure = createStructure(vm);
    void* memory = vm.heap.destructibleObjectSpace.allocate(sizeof(NativeExecutable), AllocationFailureMode::Assert);
    return new (memory) NativeExecutable(vm, vm.nativeExecutableStructure, call, construct, implementationVisibility, intrinsic, signature, length, name);
}

JSString* NativeExecutable::nameString(VM& vm)
{
    if (!m_nameString) {
        m_nameString = JSString::create(vm, String(m_name));
        vm.writeBarrier(this, JSValue(m_nameString));
    }
    return m_nameString;
}

void NativeExecutable::destroy(JSCell* cell)
{
    static_cast<NativeExecutable*>(cell)->~NativeExecutable();
}

NativeExecutable* VM::getHostFunction(NativeFunction call, uint8_t implementationVisibility, uint8_t intrinsic,
    NativeFunction construct, const SignatureRecord* signature, uint32_t length, const String& name)
{
    return NativeExecutable::create(*this, call, construct, implementationVisibility, intrinsic, signature, length, name);
}

} // namespace ZVN
