#include "runtime/object/JSWrapperObject.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/StringObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>
#include <type_traits>

namespace ZVN {

struct JSWrapperObjectLayoutChecks {
    static_assert(JSWrapperObject::offsetOfInternalValue() == 16);
};

// Each wrapper class has a space of its own.
template<typename Wrapper>
static constexpr ClassSpace wrapperSpace()
{
    if constexpr (std::is_same_v<Wrapper, NumberObject>)
        return ClassSpace::NumberObject;
    else if constexpr (std::is_same_v<Wrapper, BooleanObject>)
        return ClassSpace::BooleanObject;
    else if constexpr (std::is_same_v<Wrapper, BigIntObject>)
        return ClassSpace::BigIntObject;
    else {
        static_assert(std::is_same_v<Wrapper, SymbolObject>);
        return ClassSpace::SymbolObject;
    }
}

const ClassInfo JSWrapperObject::s_info = ZVN_CLASS_INFO("JSWrapperObject", &JSObject::s_info, nullptr, noCellTypeRange(), JSWrapperObject);
const ClassInfo NumberObject::s_info = ZVN_CLASS_INFO("Number", &JSWrapperObject::s_info, nullptr, cellTypeRange(NumberObjectType, NumberObjectType), NumberObject);
const ClassInfo BooleanObject::s_info = ZVN_CLASS_INFO("Boolean", &JSWrapperObject::s_info, nullptr, cellTypeRange(BooleanObjectType, BooleanObjectType), BooleanObject);
const ClassInfo BigIntObject::s_info = ZVN_CLASS_INFO("BigInt", &JSWrapperObject::s_info, nullptr, noCellTypeRange(), BigIntObject);
const ClassInfo SymbolObject::s_info = ZVN_CLASS_INFO("Symbol", &JSWrapperObject::s_info, nullptr, noCellTypeRange(), SymbolObject);

template<typename Visitor>
void JSWrapperObject::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(static_cast<JSWrapperObject*>(cell)->m_internalValue);
}

ZVN_DEFINE_MARK_CHILDREN(JSWrapperObject, JSObject)

void JSWrapperObject::setInternalValue(VM& vm, JSValue value)
{
    m_internalValue = value;
    vm.writeBarrier(this, value);
}

template<typename Wrapper>
Wrapper* JSWrapperObject::createWrapper(VM& vm, Structure* structure, JSValue primitive)
{
    void* memory = vm.heapClient.allocateCell<wrapperSpace<Wrapper>(), Wrapper>();
    auto* wrapper = new (memory) Wrapper(vm, structure);
    wrapper->setInternalValue(vm, primitive);
    return wrapper;
}

#define ZVN_DEFINE_WRAPPER_CLASS(ClassName, type)                                                   \
    ClassName* ClassName::create(VM& vm, Structure* structure, JSValue primitive)                   \
    {                                                                                               \
        return createWrapper<ClassName>(vm, structure, primitive);                                  \
    }                                                                                               \
    Structure* ClassName::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)  \
    {                                                                                               \
        return Structure::create(vm, globalObject, prototype, TypeInfo(type), info(), NonArray, 0); \
    }

ZVN_DEFINE_WRAPPER_CLASS(NumberObject, NumberObjectType)
ZVN_DEFINE_WRAPPER_CLASS(BooleanObject, BooleanObjectType)
ZVN_DEFINE_WRAPPER_CLASS(BigIntObject, ObjectType)
ZVN_DEFINE_WRAPPER_CLASS(SymbolObject, ObjectType)

#undef ZVN_DEFINE_WRAPPER_CLASS

JSObject* JSString::toObject(JSGlobalObject* globalObject) const
{
    return StringObject::create(globalObject->vm(), globalObject->stringObjectStructure(), const_cast<JSString*>(this));
}

void JSGlobalObject::createWrapperStructures(VM& vm)
{
    // The Number and Boolean classes are made on first use. Each structure
    // is remembered before the next one is made: that allocation may collect.
    m_bigIntObjectStructure = BigIntObject::createStructure(vm, this, m_bigIntPrototype)->id();
    vm.writeBarrier(this);
    m_symbolObjectStructure = SymbolObject::createStructure(vm, this, m_symbolPrototype)->id();
    vm.writeBarrier(this);
    m_stringObjectStructure = StringObject::createStructure(vm, this, m_stringPrototype)->id();
    vm.writeBarrier(this);
}

} // namespace ZVN
