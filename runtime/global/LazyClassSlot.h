#pragma once

// A builtin class created on first use: its instance structure as a lazy
// property, and its constructor, stored by the class initializer after the
// structure. The prototype is the structure's stored prototype.
//
// The class body records, in order, the prototype (optional), the structure
// and the constructor; recording the constructor also gives the prototype a
// non-enumerable "constructor" property.

#include "runtime/global/LazyCellProperty.h"

namespace ZVN {

class JSGlobalObject;
struct ClassInfo;
struct TypeInfo;
class JSObject;
class Structure;

class LazyClassSlot {
public:
    struct Initializer {
        VM& vm;
        JSGlobalObject* global;
        LazyClassSlot& slot;
        const LazyCellProperty::Initializer& property;
        JSObject* prototype { nullptr };
        Structure* structure { nullptr };
        JSObject* constructor { nullptr };

        void setPrototype(JSObject*);
        void setStructure(Structure*);
        void setConstructor(JSObject*);
    };

    using Body = void (*)(Initializer&);
    // The structure word's constant runs the class initializer, which finds
    // the class body beside it.
    struct alignas(8) Constant {
        LazyCellProperty::Constant structureInitializer;
        Body body;
    };
    static constexpr Constant makeConstant(Body body) { return { { runClassInitializer }, body }; }

    void initLater(const Constant& constant) { m_structure.initLater(constant.structureInitializer); }

    // The structures class bodies make: of the realm, indexing type 0, no
    // inline slots; an object prototype is marked as used as one first.
    static Structure* createClassStructure(VM&, JSGlobalObject*, JSValue prototype, TypeInfo, const ClassInfo*);

    Structure* structure(const JSGlobalObject*) const;
    // The constructor, running the class initializer first when the class
    // has not been created; null when read from inside that initializer.
    JSObject* constructor(JSGlobalObject*);
    JSObject* constructorInitializedOnMainThread() const { return m_constructor; }
    JSObject* prototype(const JSGlobalObject*) const;
    const LazyCellProperty& structureProperty() const { return m_structure; }
    // Stores a class made eagerly, without its initializer: the structure
    // (its stored prototype is the class's prototype), no constructor.
    void setStructureDirectly(VM& vm, JSCell* owner, Structure* structure) { m_structure.set(vm, owner, reinterpret_cast<JSCell*>(structure)); }

    template<typename Visitor>
    void visit(Visitor& visitor) const
    {
        m_structure.visit(visitor);
        if (m_constructor)
            visitor.append(reinterpret_cast<JSCell*>(m_constructor));
    }

private:
    static void runClassInitializer(const LazyCellProperty::Initializer&);

    LazyCellProperty m_structure;
    JSObject* m_constructor { nullptr };
};
static_assert(sizeof(LazyClassSlot) == 16);

} // namespace ZVN
