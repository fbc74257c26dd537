#include "runtime/module/CompactModuleRecordData.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

CachedIdentifierDecoder::~CachedIdentifierDecoder() = default;
CompactModuleRecordResource::~CompactModuleRecordResource() = default;

CompactModuleRecordData::CompactModuleRecordData(VM& vm, Ref<CachedIdentifierDecoder>&& decoder, Vector<EncodedIdentifier>&& identifiers,
    Vector<Entry>&& entries, Vector<Entry>&& secondEntries, Vector<ModuleRecord>&& modules,
    std::array<RefPtr<CompactModuleRecordResource>, 4>&& resources)
    : m_vm(vm)
    , m_decoder(std::move(decoder))
    , m_identifiers(std::move(identifiers))
    , m_entries(std::move(entries))
    , m_secondEntries(std::move(secondEntries))
    , m_modules(std::move(modules))
    , m_resources(std::move(resources))
{
    for (const ModuleRecord& module : m_modules) {
        RELEASE_ASSERT(static_cast<uint64_t>(module.entries.start) + module.entries.count <= m_entries.size());
        RELEASE_ASSERT(static_cast<uint64_t>(module.secondEntries.start) + module.secondEntries.count <= m_secondEntries.size());
    }
}

Ref<CompactModuleRecordData> CompactModuleRecordData::create(VM& vm, Ref<CachedIdentifierDecoder>&& decoder, Vector<EncodedIdentifier>&& identifiers,
    Vector<Entry>&& entries, Vector<Entry>&& secondEntries, Vector<ModuleRecord>&& modules,
    std::array<RefPtr<CompactModuleRecordResource>, 4>&& resources)
{
    return adoptRef(*new CompactModuleRecordData(vm, std::move(decoder), std::move(identifiers), std::move(entries),
        std::move(secondEntries), std::move(modules), std::move(resources)));
}

CompactModuleRecordData::~CompactModuleRecordData()
{
    m_decoded.clear();
    for (auto& resource : m_resources)
        resource = nullptr;
    // Destroyed other than by its last reference: some record still points here.
    if (refCount() != 1)
        crashWithReason(52);
}

void CompactModuleRecordData::ensureDecodedVector()
{
    if (m_decoded.size() != m_identifiers.size())
        m_decoded.resize(m_identifiers.size());
}

const Identifier& CompactModuleRecordData::identifierAt(int32_t index)
{
    if (index == starDefaultIndex)
        return m_vm.propertyNames->privateStarDefault;
    if (index == starNamespaceIndex)
        return m_vm.propertyNames->privateStarNamespace;
    RELEASE_ASSERT(index >= 0 && static_cast<unsigned>(index) < m_identifiers.size());
    ensureDecodedVector();
    Identifier& slot = m_decoded[index];
    if (slot.isNull()) {
        RefPtr<StringImpl> decoded = m_decoder->decode(m_vm, m_identifiers[index]);
        RELEASE_ASSERT(decoded);
        slot = Identifier::fromUid(*decoded);
    }
    return slot;
}

bool CompactModuleRecordData::identifierEquals(int32_t index, StringImpl* string)
{
    if (index < 0 || static_cast<unsigned>(index) >= m_identifiers.size() || !string || string->isSymbol())
        return false;
    if (static_cast<unsigned>(index) < m_decoded.size() && !m_decoded[index].isNull())
        return m_decoded[index].impl() == string;
    if (!m_decoder->equals(m_identifiers[index], *string))
        return false;
    ensureDecodedVector();
    m_decoded[index] = Identifier::fromUid(*string);
    return true;
}

const CompactModuleRecordData::Entry* CompactModuleRecordData::find(const Vector<Entry>& entries, const Range& range, StringImpl* string)
{
    if (!range.count || !string || string->isSymbol())
        return nullptr;
    const Entry* begin = entries.data() + range.start;
    const Entry* end = begin + range.count;
    if (!range.sortedByHash) {
        for (const Entry* entry = begin; entry != end; ++entry) {
            if (identifierEquals(entry->identifierIndex, string))
                return entry;
        }
        return nullptr;
    }
    // The first entry of the run with the string's hash, then the run in order.
    uint32_t hash = string->hash();
    const Entry* low = begin;
    const Entry* high = end;
    while (low < high) {
        const Entry* middle = low + (high - low) / 2;
        if (middle->hash < hash)
            low = middle + 1;
        else
            high = middle;
    }
    for (const Entry* entry = low; entry != end && entry->hash == hash; ++entry) {
        if (identifierEquals(entry->identifierIndex, string))
            return entry;
    }
    return nullptr;
}

const CompactModuleRecordData::Entry* CompactModuleRecordData::findEntry(unsigned module, StringImpl* string)
{
    RELEASE_ASSERT(module < m_modules.size());
    return find(m_entries, m_modules[module].entries, string);
}

const CompactModuleRecordData::Entry* CompactModuleRecordData::findSecondEntry(unsigned module, StringImpl* string)
{
    RELEASE_ASSERT(module < m_modules.size());
    return find(m_secondEntries, m_modules[module].secondEntries, string);
}

} // namespace ZVN
