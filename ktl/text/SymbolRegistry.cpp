#include "ktl/text/SymbolRegistry.h"

namespace KTL {

SymbolRegistry::~SymbolRegistry()
{
    for (const RefPtr<StringImpl>& entry : m_table) {
        SymbolStringImpl& symbol = downcastToSymbol(*entry);
        symbol.clearSymbolRegistry();
        uint32_t previous = __atomic_fetch_sub(&m_symbolCount, 1u, __ATOMIC_RELAXED);
        RELEASE_ASSERT(previous);
    }
    // Releasing the table's references destroys the symbols nobody else holds.
    m_table.clear();
}

Ref<SymbolStringImpl> SymbolRegistry::symbolForKey(const String& key)
{
    StringImpl* text = key.impl();
    ASSERT(text);
    // The key holds the new slot until the symbol over it replaces it: both
    // have the same text, so the slot stays where the text's hash put it.
    auto result = m_table.add(RefPtr<StringImpl>(text));
    auto& slot = const_cast<RefPtr<StringImpl>&>(*result.iterator);
    if (!result.isNewEntry)
        return downcastToSymbol(*slot);
    Ref<SymbolStringImpl> symbol = m_type == SymbolRegistryType::PrivateSymbol
        ? SymbolStringImpl::createRegisteredPrivate(*text, *this)
        : SymbolStringImpl::createRegistered(*text, *this);
    slot = symbol.ptr();
    return symbol;
}

} // namespace KTL
