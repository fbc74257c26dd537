#include "runtime/module/AbstractModuleRecord.h"

#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo AbstractModuleRecord::s_info = ZVN_CLASS_INFO("AbstractModuleRecord", JSObject::info(), nullptr, noCellTypeRange(), AbstractModuleRecord);

AbstractModuleRecord::AbstractModuleRecord(VM& vm, Structure* structure, String moduleKey)
    : JSObject(vm, structure)
    , m_moduleKey(std::move(moduleKey))
{
}

Structure* AbstractModuleRecord::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

AbstractModuleRecord* AbstractModuleRecord::create(VM& vm, Structure* structure, String moduleKey)
{
    // The record's own members sit where inline slots would start.
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSModuleRecord, AbstractModuleRecord>();
    return new (memory) AbstractModuleRecord(vm, structure, std::move(moduleKey));
}

void AbstractModuleRecord::destroy(JSCell* cell)
{
    static_cast<AbstractModuleRecord*>(cell)->~AbstractModuleRecord();
}

template<typename Entry, typename ReleaseEntry>
static void releaseEntryMap(ModuleEntryMap<Entry>& map, const ReleaseEntry& releaseEntry)
{
    for (Entry& entry : map.entries)
        releaseEntry(entry);
    map.entries = Vector<Entry>();
    map.index = {};
}

// Every member is released explicitly, last declared first, so that the order
// does not depend on how the members' own destructors run.
AbstractModuleRecord::~AbstractModuleRecord()
{
    for (ResolutionEntry& entry : m_resolutionEntries)
        entry.name = String();
    m_resolutionEntries = Vector<ResolutionEntry>();

    RefPtr<CompactModuleRecordData> sharedData = std::move(m_sharedData);
    sharedData = nullptr;

    m_cellVector = Vector<JSCell*>();

    for (auto& bucket : m_dependencies) {
        bucket.value.attributes = nullptr;
        bucket.value.specifier = String();
    }
    m_dependencies = {};

    // Value, then key, bucket by bucket; a cleared key leaves an empty bucket
    // that the table's own release skips.
    for (auto& bucket : m_stringMap) {
        bucket.value = String();
        const_cast<String&>(bucket.key) = String();
    }
    m_stringMap = {};

    for (RequestedModule& request : m_requestedModules) {
        request.attributes = nullptr;
        request.specifier = String();
    }
    m_requestedModules = Vector<RequestedModule>();

    releaseEntryMap(m_starExports, [](StarExport& entry) { entry.name = String(); });
    releaseEntryMap(m_exportEntries, [](ExportEntry& entry) {
        entry.localName = String();
        entry.importName = String();
        entry.moduleName = String();
        entry.exportName = String();
        entry.key = String();
    });
    releaseEntryMap(m_importEntries, [](ImportEntry& entry) {
        entry.localName = String();
        entry.importName = String();
        entry.moduleRequest = String();
        entry.key = String();
    });

    m_moduleKey = String();
}

} // namespace ZVN
