#pragma once

// The scope of a function's or block's captured variables: a symbol-table
// scope whose variable slots follow its fields, one per scope offset up to the
// table's largest (an unsigned 32-bit count: a table with no variable,
// largest offset 0xffffffff, gives none). As an object its own properties are
// its variables, plus any ordinary properties eval or the debugger added.
//
//   0 header   8 butterfly   16 next   24 symbolTable   32 variables...
//
// Heap-snapshot edges of the variables come with the heap snapshot builder.

#include "runtime/object/JSSymbolTableObject.h"
#include "runtime/object/SymbolTable.h"

namespace ZVN {

class JSLexicalEnvironment : public JSSymbolTableObject {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*);
    // Room for every variable of the table, each set to the initial value.
    static JSLexicalEnvironment* create(VM&, Structure*, JSScope* next, SymbolTable*, JSValue initialValue = jsUndefined());

    unsigned variableCount() const { return symbolTable()->maxScopeOffset() + 1; }
    JSValue variableAt(unsigned offset) const
    {
        RELEASE_ASSERT(offset < variableCount());
        return variables()[offset];
    }
    void setVariableAt(VM&, unsigned offset, JSValue);

    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfVariables() { return 32; }

protected:
    JSLexicalEnvironment(VM&, Structure*, JSScope* next, SymbolTable*);

private:
    template<typename Visitor>
    static void visitVariables(JSLexicalEnvironment*, Visitor&);

    JSValue* variables() const { return reinterpret_cast<JSValue*>(reinterpret_cast<uintptr_t>(this) + offsetOfVariables()); }
};

} // namespace ZVN
