#pragma once

// What every module record class shares: the module's key, its import and
// export entries, star exports, requested modules and the maps that tie it to
// other modules. Each class's destroy releases its own members and then the
// shared ones (`~AbstractModuleRecord`), which release in reverse order of
// declaration; the cells among them belong to the collector.
//
// Stand-in until module records are built: the shared members as the teardown
// sees them, with direct access for their owners; no analysis, linking or
// evaluation.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "runtime/module/CompactModuleRecordData.h"
#include "runtime/object/JSObject.h"

#include <cstdint>

namespace ZVN {

// The attributes of an import ("with { type: ... }"), shared by the requests
// that name them.
class ImportAttributes : public ThreadSafeRefCounted<ImportAttributes> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~ImportAttributes() = default;
};

// Entries in insertion order with an index by key; a removed entry keeps its
// place with a null key.
template<typename Entry>
struct ModuleEntryMap {
    Vector<Entry> entries;
    HashMap<RefPtr<StringImpl>, unsigned, UniqueStringIdentityHash> index;
};

class AbstractModuleRecord : public JSObject {
public:
    DECLARE_INFO;

    enum class ExportKind : uint32_t { Local = 0,
        Indirect = 1,
        Namespace = 2 };

    struct ImportEntry {
        String key;
        uint32_t kind { 0 };
        uint16_t field { 0 };
        String moduleRequest;
        String importName;
        String localName;
    };
    struct ExportEntry {
        String key;
        ExportKind kind { ExportKind::Local };
        String exportName;
        String moduleName;
        String importName;
        String localName;
    };
    struct StarExport {
        String name;
        uint64_t unowned { 0 };
    };
    struct RequestedModule {
        String specifier;
        RefPtr<ImportAttributes> attributes;
        uint64_t unowned { 0 };
    };
    struct Dependency {
        String specifier;
        RefPtr<ImportAttributes> attributes;
        JSCell* module { nullptr };
    };
    struct ResolutionEntry {
        uint64_t first { 0 };
        uint64_t second { 0 };
        String name;
    };

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static AbstractModuleRecord* create(VM&, Structure*, String moduleKey);
    // The shared teardown; a subclass's destroy runs it last.
    static void destroy(JSCell*);

    const String& moduleKey() const { return m_moduleKey; }

    // The shared members, in declaration order (1 to 14).
    String m_moduleKey;
    JSCell* m_cell2 { nullptr };
    ModuleEntryMap<ImportEntry> m_importEntries;
    ModuleEntryMap<ExportEntry> m_exportEntries;
    ModuleEntryMap<StarExport> m_starExports;
    Vector<RequestedModule> m_requestedModules;
    JSCell* m_cells7[3] { nullptr, nullptr, nullptr };
    HashMap<String, String> m_stringMap;
    JSCell* m_cell9 { nullptr };
    // Keyed by the specifier's body and the attribute kind.
    HashMap<uint64_t, Dependency, IntHash<uint64_t>, UnsignedWithZeroKeyHashTraits<uint64_t>> m_dependencies;
    Vector<JSCell*> m_cellVector;
    JSCell* m_cells12[2] { nullptr, nullptr };
    RefPtr<CompactModuleRecordData> m_sharedData;
    Vector<ResolutionEntry> m_resolutionEntries;

protected:
    AbstractModuleRecord(VM&, Structure*, String moduleKey);
    ~AbstractModuleRecord();

private:
    uint64_t m_internalFields[2] { 0, 0 };
};

} // namespace ZVN
