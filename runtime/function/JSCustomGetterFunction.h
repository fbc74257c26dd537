#pragma once

// The function objects that stand for the halves of a custom accessor when
// script asks for its descriptor: calling one calls the native routine with
// the call's this value. Named "get <name>" / "set <name>" ("get " / "set "
// alone for a symbol), not constructors.
//
//   getter: 0 header  8 butterfly  16 scope (realm)  24 executable
//           32 name   40 getter   48 DOM class   56 DOM JIT record   64 flag
//   setter: 0 header  8 butterfly  16 scope (realm)  24 executable
//           32 name   40 setter
//
// Both hold a reference to the property name, dropped when the cell dies.

#include "ktl/core/RefPtr.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertySlot.h"

namespace ZVN {

class JSCustomGetterFunction final : public JSFunction {
public:
    DECLARE_INFO;

    struct DOMAttribute {
        const ClassInfo* expectedClass;
        const void* domJIT;
    };

    static JSCustomGetterFunction* create(VM&, JSGlobalObject*, PropertyName, GetValueFunc, const DOMAttribute* = nullptr);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static void destroy(JSCell*);

    const KTL::StringImpl* propertyName() const { return m_propertyName.get(); }
    GetValueFunc getter() const { return m_getter; }
    bool hasDOMAttribute() const { return m_hasDOMAttribute; }
    const ClassInfo* expectedClass() const { return m_domAttribute.expectedClass; }
    const void* domJIT() const { return m_domAttribute.domJIT; }

private:
    friend struct CustomFunctionLayoutChecks;
    JSCustomGetterFunction(VM&, Structure*, JSGlobalObject*, JSCell* executable, PropertyName, GetValueFunc, const DOMAttribute*);

    RefPtr<KTL::StringImpl> m_propertyName;
    GetValueFunc m_getter;
    DOMAttribute m_domAttribute;
    uint8_t m_hasDOMAttribute;
};

class JSCustomSetterFunction final : public JSFunction {
public:
    DECLARE_INFO;

    static JSCustomSetterFunction* create(VM&, JSGlobalObject*, PropertyName, PutValueFunc);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static void destroy(JSCell*);

    const KTL::StringImpl* propertyName() const { return m_propertyName.get(); }
    PutValueFunc setter() const { return m_setter; }

private:
    friend struct CustomFunctionLayoutChecks;
    JSCustomSetterFunction(VM&, Structure*, JSGlobalObject*, JSCell* executable, PropertyName, PutValueFunc);

    RefPtr<KTL::StringImpl> m_propertyName;
    PutValueFunc m_setter;
};

// The call entries of the two functions' executables.
EncodedJSValue callCustomGetterFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue callCustomSetterFunction(JSGlobalObject*, CallFrame*);

} // namespace ZVN
