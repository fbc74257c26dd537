#pragma once

// The scope of a function's or block's variables: a symbol-table scope with
// its variable slots following the fields.
//
// Stand-in: creation, the slots and the cell type only; property access
// through the symbol table, marking and the environment's own operations are
// not written yet.

#include "runtime/object/JSSymbolTableObject.h"

namespace ZVN {

class JSLexicalEnvironment : public JSSymbolTableObject {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*);
    static JSLexicalEnvironment* create(VM&, Structure*, JSScope* next, SymbolTable*, unsigned variableCount, JSValue initialValue = jsUndefined());

    unsigned variableCount() const { return m_variableCount; }
    JSValue variableAt(unsigned offset) const
    {
        RELEASE_ASSERT(offset < m_variableCount);
        return variables()[offset];
    }
    void setVariableAt(VM&, unsigned offset, JSValue);

    static constexpr ptrdiff_t offsetOfVariables() { return 40; }

private:
    JSLexicalEnvironment(VM&, Structure*, JSScope* next, SymbolTable*, unsigned variableCount);
    JSValue* variables() const { return reinterpret_cast<JSValue*>(reinterpret_cast<uintptr_t>(this) + offsetOfVariables()); }

    unsigned m_variableCount;
};

} // namespace ZVN
