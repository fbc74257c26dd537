#pragma once

// A script symbol: a cell wrapping a unique key (a symbol body of the
// foundation library). The VM keeps one cell per key, so the same key always
// gives the same cell while it lives. Generated code reads the three fields:
//   8   the key (one reference held; never changes)
//   16  the description as a string cell, made on first request
//   24  the descriptive string "Symbol(" + description + ")", made on first
//       request

#include "ktl/text/SymbolImpl.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSString;

class Symbol final : public JSCell {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr size_t cellSize = 32;

    static Structure* createStructure(VM&);

    // The VM's unique cell for the key.
    static Symbol* create(VM&, SymbolStringImpl&);
    // A new symbol without description, and one whose description is the
    // given text and cell.
    static Symbol* create(VM&);
    static Symbol* createWithDescription(VM&, const String& description, JSString* descriptionCell);

    SymbolStringImpl& uid() const { return *m_symbolImpl; }
    PropertyName propertyName() const;

    // "Symbol(" + description + ")"; null with "Out of memory" pending when
    // the key is too long for a string.
    JSString* descriptiveString(JSGlobalObject*);
    // The description, or null for a symbol made without one.
    JSString* description(VM&);

    static void destroy(JSCell*);

    static constexpr ptrdiff_t offsetOfSymbolImpl() { return 8; }
    static constexpr ptrdiff_t offsetOfDescription() { return 16; }
    static constexpr ptrdiff_t offsetOfString() { return 24; }

private:
    friend struct SymbolLayoutChecks;
    Symbol(VM&, SymbolStringImpl&, JSString* description);
    static Symbol* createAndRemember(VM&, SymbolStringImpl&, JSString* description);

    SymbolStringImpl* m_symbolImpl;
    JSString* m_description;
    JSString* m_string;
};
static_assert(sizeof(Symbol) == 32);

inline Symbol* asSymbol(JSValue value) { return static_cast<Symbol*>(value.asCell()); }

// The Symbol function and Symbol builtins, on their arguments (the empty
// value for a missing argument). Each returns the empty value with an
// exception pending when it throws.
JSValue callSymbol(JSGlobalObject*, JSValue argument);
JSValue symbolFor(JSGlobalObject*, JSValue key);
JSValue symbolKeyFor(JSGlobalObject*, JSValue argument);
JSValue symbolProtoFuncToString(JSGlobalObject*, JSValue thisValue);
JSValue symbolProtoFuncValueOf(JSGlobalObject*, JSValue thisValue);
JSValue symbolProtoGetterDescription(JSGlobalObject*, JSValue thisValue);

} // namespace ZVN
