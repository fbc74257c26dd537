#include "runtime/vm/CommonIdentifiers.h"

#include "ktl/text/StringImpl.h"
#include "ktl/text/SymbolImpl.h"

namespace ZVN {

static Identifier symbolIdentifier(const char* description)
{
    Ref<SymbolStringImpl> symbol = SymbolStringImpl::create(*String(description).impl());
    return Identifier::fromUid(symbol.get());
}

static Identifier privateNameIdentifier(const char* description)
{
    Ref<SymbolStringImpl> symbol = SymbolStringImpl::createPrivate(*String(description).impl());
    return Identifier::fromUid(symbol.get());
}

CommonIdentifiers::CommonIdentifiers(VM& vm)
    :
#define ZVN_INITIALIZE_COMMON_IDENTIFIER(name, text) name(Identifier::fromString(vm, text)),
    ZVN_FOR_EACH_COMMON_IDENTIFIER(ZVN_INITIALIZE_COMMON_IDENTIFIER)
#undef ZVN_INITIALIZE_COMMON_IDENTIFIER
#define ZVN_INITIALIZE_WELL_KNOWN_SYMBOL(name) name##Symbol(symbolIdentifier("Symbol." #name)),
        ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_INITIALIZE_WELL_KNOWN_SYMBOL)
#undef ZVN_INITIALIZE_WELL_KNOWN_SYMBOL
            polyProtoName(privateNameIdentifier("PolyProto"))
    , starDefaultPrivateName(privateNameIdentifier("starDefault"))
    , starNamespacePrivateName(privateNameIdentifier("starNamespace"))
{
}

} // namespace ZVN
