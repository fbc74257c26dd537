#pragma once

// The value cell of a custom accessor property: a native getter and setter
// called directly by property access. The DOM-attribute kind also carries
// the class the receiver must have and a record for the JIT. Neither is an
// object.
//
//   0 header   8 getter   16 setter   (24 class for this   32 DOM JIT record)
//
// The cells use the VM's custom-accessor structures, whose class records are
// still the VM's stand-ins (default cell operations).

#include "runtime/object/JSCell.h"
#include "runtime/object/PropertySlot.h"

namespace ZVN {

class CustomGetterSetter : public JSCell {
public:
    static CustomGetterSetter* create(VM&, GetValueFunc, PutValueFunc);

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
    static DOMAttributeGetterSetter* create(VM&, GetValueFunc, PutValueFunc, const ClassInfo* classForThis, const void* domJIT);

    const ClassInfo* classForThis() const { return m_classForThis; }
    const void* domJIT() const { return m_domJIT; }

private:
    DOMAttributeGetterSetter(VM&, Structure*, GetValueFunc, PutValueFunc, const ClassInfo*, const void*);

    const ClassInfo* m_classForThis;
    const void* m_domJIT;
};

} // namespace ZVN
