#pragma once

// The base of the scope objects whose variables a symbol table describes (the
// global object among them): the scope's fields, then the table at byte 24.
// Declared variables cannot be deleted and are listed as own names.

#include "runtime/function/JSScope.h"

namespace ZVN {

class SymbolTable;

class JSSymbolTableObject : public JSScope {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A bare scope over the table, for the classes built on this one and tests.
    static JSSymbolTableObject* create(VM&, Structure*, JSScope* next, SymbolTable*);

    SymbolTable* symbolTable() const { return m_symbolTable; }

    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

    static constexpr ptrdiff_t offsetOfSymbolTable() { return 24; }

protected:
    JSSymbolTableObject(VM&, Structure*, JSScope* next, SymbolTable*);
    // For scopes that make their table after construction.
    void setSymbolTable(VM&, SymbolTable*);

private:
    SymbolTable* m_symbolTable;
};

} // namespace ZVN
