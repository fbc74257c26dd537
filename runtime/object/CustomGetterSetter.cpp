#include "runtime/object/CustomGetterSetter.h"

#include "runtime/object/FieldOffset.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

// Property slots read the words at these offsets.
static_assert(sizeof(CustomGetterSetter) == 24);
static_assert(sizeof(DOMAttributeGetterSetter) == 40);

CustomGetterSetter::CustomGetterSetter(VM& vm, Structure* structure, GetValueFunc getter, PutValueFunc setter)
    : JSCell(vm, structure)
    , m_getter(getter)
    , m_setter(setter)
{
}

CustomGetterSetter* CustomGetterSetter::create(VM& vm, GetValueFunc getter, PutValueFunc setter)
{
    void* memory = vm.heap.cellSpace.allocate(sizeof(CustomGetterSetter), AllocationFailureMode::Assert);
    return new (memory) CustomGetterSetter(vm, vm.customGetterSetterStructure, getter, setter);
}

DOMAttributeGetterSetter::DOMAttributeGetterSetter(VM& vm, Structure* structure, GetValueFunc getter, PutValueFunc setter, const ClassInfo* classForThis, const void* domJIT)
    : CustomGetterSetter(vm, structure, getter, setter)
    , m_classForThis(classForThis)
    , m_domJIT(domJIT)
{
}

DOMAttributeGetterSetter* DOMAttributeGetterSetter::create(VM& vm, GetValueFunc getter, PutValueFunc setter, const ClassInfo* classForThis, const void* domJIT)
{
    void* memory = vm.heap.cellSpace.allocate(sizeof(DOMAttributeGetterSetter), AllocationFailureMode::Assert);
    return new (memory) DOMAttributeGetterSetter(vm, vm.domAttributeGetterSetterStructure, getter, setter, classForThis, domJIT);
}

} // namespace ZVN
