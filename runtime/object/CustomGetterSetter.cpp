#include "runtime/object/CustomGetterSetter.h"

#include "heap/HeapCrash.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

// Property slots read the words at these offsets.
static_assert(sizeof(CustomGetterSetter) == 24);
static_assert(sizeof(DOMAttributeGetterSetter) == 40);

const ClassInfo CustomGetterSetter::s_info = ZVN_CLASS_INFO("CustomGetterSetter", nullptr, nullptr, cellTypeRange(CustomGetterSetterType, CustomGetterSetterType), CustomGetterSetter);
const ClassInfo DOMAttributeGetterSetter::s_info = ZVN_CLASS_INFO("DOMAttributeGetterSetter", &CustomGetterSetter::s_info, nullptr, cellTypeRange(CustomGetterSetterType, CustomGetterSetterType), DOMAttributeGetterSetter);

// Property access calls the routines a custom accessor cell holds; nothing
// treats the cell itself as an object, so reaching these is a broken
// invariant.
bool CustomGetterSetter::put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&)
{
    crashWithReason(0x41);
}

bool CustomGetterSetter::putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool)
{
    crashWithReason(0x42);
}

bool CustomGetterSetter::deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&)
{
    crashWithReason(0x45);
}

bool CustomGetterSetter::getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&)
{
    crashWithReason(0x40);
}

bool CustomGetterSetter::defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool)
{
    crashWithReason(0x44);
}

bool CustomGetterSetter::setPrototypeOf(JSObject*, JSGlobalObject*, JSValue, bool)
{
    crashWithReason(0x43);
}

CustomGetterSetter::CustomGetterSetter(VM& vm, Structure* structure, GetValueFunc getter, PutValueFunc setter)
    : JSCell(vm, structure)
    , m_getter(getter)
    , m_setter(setter)
{
}

CustomGetterSetter* CustomGetterSetter::create(VM& vm, GetValueFunc getter, PutValueFunc setter)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::CustomGetterSetter, CustomGetterSetter>();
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
    void* memory = vm.heapClient.allocateCell<ClassSpace::DOMAttributeGetterSetter, DOMAttributeGetterSetter>();
    return new (memory) DOMAttributeGetterSetter(vm, vm.domAttributeGetterSetterStructure, getter, setter, classForThis, domJIT);
}

} // namespace ZVN
