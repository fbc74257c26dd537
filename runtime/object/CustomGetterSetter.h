#pragma once

// The value cell of a custom accessor property: a native getter and setter
// called directly by property access. The DOM-attribute kind also carries
// the class the receiver must have and a record for the JIT. Neither is an
// object.
//
//   0 header   8 getter   16 setter   (24 class for this   32 DOM JIT record)
//
// The cells use the VM's custom-accessor structures. They are values, never
// objects: the object operations that must not reach them end the process.

#include "runtime/object/JSCell.h"
#include "runtime/object/PropertySlot.h"

namespace ZVN {

class CustomGetterSetter : public JSCell {
public:
    DECLARE_INFO;

    static CustomGetterSetter* create(VM&, GetValueFunc, PutValueFunc);

    [[noreturn]] static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    [[noreturn]] static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    [[noreturn]] static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    [[noreturn]] static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    [[noreturn]] static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    [[noreturn]] static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue, bool shouldThrow);

    GetValueFunc getter() const { return m_getter; }
    PutValueFunc setter() const { return m_setter; }

protected:
    CustomGetterSetter(VM&, Structure*, GetValueFunc, PutValueFunc);

private:
    GetValueFunc m_getter;
    PutValueFunc m_setter;
};

class DOMAttributeGetterSetter final : public CustomGetterSetter {
public:
    DECLARE_INFO;

    static DOMAttributeGetterSetter* create(VM&, GetValueFunc, PutValueFunc, const ClassInfo* classForThis, const void* domJIT);

    const ClassInfo* classForThis() const { return m_classForThis; }
    const void* domJIT() const { return m_domJIT; }

private:
    DOMAttributeGetterSetter(VM&, Structure*, GetValueFunc, PutValueFunc, const ClassInfo*, const void*);

    const ClassInfo* m_classForThis;
    const void* m_domJIT;
};

} // namespace ZVN
