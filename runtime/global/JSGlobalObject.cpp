#include "runtime/global/JSGlobalObject.h"

#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSGlobalObject::s_info = ZVN_CLASS_INFO("GlobalObject", &JSObject::s_info, nullptr, cellTypeRange(GlobalObjectType, GlobalObjectType), JSGlobalObject);

JSGlobalObject::JSGlobalObject(VM& vm, Structure* structure)
    : JSObject(vm, structure)
    , m_vm(vm)
{
}

JSGlobalObject* JSGlobalObject::create(VM& vm)
{
    // The realm's own structure names no realm: the realm does not exist
    // while it is made.
    Structure* structure = Structure::create(vm, nullptr, jsNull(), TypeInfo(GlobalObjectType), info(), NonArray, 0);
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSGlobalObject), AllocationFailureMode::Assert);
    auto* globalObject = new (memory) JSGlobalObject(vm, structure);
    globalObject->finishCreation(vm);
    return globalObject;
}

void JSGlobalObject::finishCreation(VM& vm)
{
    m_objectPrototype = JSObject::create(vm, JSObject::createStructure(vm, this, jsNull()));
    m_plainObjectStructure = JSObject::createStructure(vm, this, m_objectPrototype);
    auto makePrototype = [&] { return JSObject::create(vm, m_plainObjectStructure); };
    m_functionPrototype = makePrototype();
    m_stringPrototype = makePrototype();
    m_numberPrototype = makePrototype();
    m_booleanPrototype = makePrototype();
    m_symbolPrototype = makePrototype();
    m_bigIntPrototype = makePrototype();
    m_errorPrototype = makePrototype();
    m_errorStructure = Structure::create(vm, this, m_errorPrototype, TypeInfo(ErrorInstanceType), ErrorInstance::info(), NonArray, 0);
    createWrapperStructures(vm);
    m_hostFunctionStructure = JSFunction::createStructure(vm, this, m_functionPrototype);
    for (auto& set : m_scriptFunctionStructures) {
        for (unsigned kind = 0; kind < JSFunction::numberOfScriptStructureKinds; ++kind)
            set[kind] = JSFunction::createScriptFunctionStructure(vm, this, static_cast<JSFunction::ScriptStructureKind>(kind))->id();
    }
    m_generatorPrototype = makePrototype();
    m_asyncGeneratorPrototype = makePrototype();
}

Structure* JSGlobalObject::scriptFunctionStructure(bool isBuiltin, uint8_t kind) const
{
    StructureID id = m_scriptFunctionStructures[isBuiltin][kind];
    return id ? id.decode() : nullptr;
}

} // namespace ZVN
