#include "runtime/global/JSGlobalObject.h"

#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSRawJSONObject.h"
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
    createWrapperStructures(vm);
    m_hostFunctionStructure = JSFunction::createStructure(vm, this, m_functionPrototype);
    for (auto& set : m_scriptFunctionStructures) {
        for (unsigned kind = 0; kind < JSFunction::numberOfScriptStructureKinds; ++kind)
            set[kind] = JSFunction::createScriptFunctionStructure(vm, this, static_cast<JSFunction::ScriptStructureKind>(kind))->id();
    }
    m_generatorPrototype = makePrototype();
    m_asyncGeneratorPrototype = makePrototype();
    createArrayStructures(vm);
    initLazyClasses();
}

Structure* JSGlobalObject::scriptFunctionStructure(bool isBuiltin, uint8_t kind) const
{
    StructureID id = m_scriptFunctionStructures[isBuiltin][kind];
    return id ? id.decode() : nullptr;
}

int JSGlobalObject::arrayStructureIndex(IndexingType mode)
{
    if (!(mode & IsArray) || (mode & MayHaveIndexedAccessors))
        return -1;
    IndexingType shape = mode & IndexingShapeMask;
    if (!(mode & CopyOnWrite))
        return shape / 2;
    if (shape == Int32Shape || shape == DoubleShape || shape == ContiguousShape)
        return shape / 2 + 5;
    return -1;
}

void JSGlobalObject::createArrayStructures(VM& vm)
{
    static constexpr IndexingType modes[] = { IsArray, IsArray | UndecidedShape, IsArray | Int32Shape, IsArray | DoubleShape,
        IsArray | ContiguousShape, IsArray | ArrayStorageShape, IsArray | SlowPutArrayStorageShape,
        IsArray | CopyOnWrite | Int32Shape, IsArray | CopyOnWrite | DoubleShape, IsArray | CopyOnWrite | ContiguousShape };
    for (IndexingType mode : modes) {
        Structure* structure = Structure::create(vm, this, m_objectPrototype, TypeInfo(ArrayType), JSObject::info(), mode, 0);
        m_arrayStructures[arrayStructureIndex(mode)] = structure->id();
    }
}

Structure* JSGlobalObject::arrayStructureForIndexingType(IndexingType mode) const
{
    int index = arrayStructureIndex(mode);
    if (index < 0)
        return nullptr;
    return m_arrayStructures[index].decode();
}

void JSGlobalObject::haveABadTime(VM&)
{
    if (isHavingABadTime())
        return;
    m_havingABadTimeState = 2;
    StructureID slowPut = m_arrayStructures[arrayStructureIndex(IsArray | SlowPutArrayStorageShape)];
    for (StructureID& entry : m_arrayStructures)
        entry = slowPut;
}

Structure* JSGlobalObject::iteratorResultObjectStructure()
{
    if (!m_iteratorResultObjectStructure) {
        VM& vm = m_vm;
        PropertyOffset offset;
        Structure* structure = JSObject::createStructure(vm, this, m_objectPrototype, 2);
        structure = Structure::addPropertyTransition(vm, structure, Identifier::fromString(vm, "value"), 0, offset);
        RELEASE_ASSERT(offset == iteratorResultValueOffset);
        structure = Structure::addPropertyTransition(vm, structure, Identifier::fromString(vm, "done"), 0, offset);
        RELEASE_ASSERT(offset == iteratorResultDoneOffset);
        m_iteratorResultObjectStructure = structure;
    }
    return m_iteratorResultObjectStructure;
}

Structure* JSGlobalObject::regExpStringIteratorStructure()
{
    if (!m_regExpStringIteratorStructure)
        m_regExpStringIteratorStructure = JSRegExpStringIterator::createStructure(m_vm, this, JSObject::create(m_vm, m_plainObjectStructure));
    return m_regExpStringIteratorStructure;
}

Structure* JSGlobalObject::remoteFunctionStructure()
{
    if (!m_remoteFunctionStructure)
        m_remoteFunctionStructure = JSRemoteFunction::createStructure(m_vm, this, m_functionPrototype);
    return m_remoteFunctionStructure;
}

Structure* JSGlobalObject::rawJSONObjectStructure()
{
    if (!m_rawJSONObjectStructure)
        m_rawJSONObjectStructure = JSRawJSONObject::createStructure(m_vm, this, jsNull());
    return m_rawJSONObjectStructure;
}

} // namespace ZVN
