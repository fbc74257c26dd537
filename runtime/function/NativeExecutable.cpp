#include "runtime/function/NativeExecutable.h"

#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo NativeExecutable::s_info = ZVN_CLASS_INFO("NativeExecutable", nullptr, nullptr, cellTypeRange(NativeExecutableType, NativeExecutableType), NativeExecutable);

ZVN_DEFINE_MARK_CHILDREN(NativeExecutable, JSCell)

struct NativeExecutableLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_callJITCode) == NativeExecutable::offsetOfCallJITCode());
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_constructJITCode) == NativeExecutable::offsetOfConstructJITCode());
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_callEntryWithArityCheck) == NativeExecutable::offsetOfCallEntryWithArityCheck());
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_constructEntryWithArityCheck) == NativeExecutable::offsetOfConstructEntryWithArityCheck());
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_function) == NativeExecutable::offsetOfFunction());
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_constructor) == NativeExecutable::offsetOfConstructor());
    static_assert(ZVN_FIELD_OFFSET(NativeExecutable, m_asString) == NativeExecutable::offsetOfAsString());
    static_assert(sizeof(NativeExecutable::m_asString) == 8);
};

static void* arityCheckEntry(const RefPtr<JITCode>& code)
{
    return code ? code->addressForCall(true) : nullptr;
}

NativeExecutable::NativeExecutable(VM& vm, Structure* structure, RefPtr<JITCode>&& callCode, NativeFunction call,
    RefPtr<JITCode>&& constructCode, NativeFunction construct, uint8_t implementationVisibility, uint32_t intrinsic, const String& name)
    : JSCell(vm, structure)
    , m_callJITCode(std::move(callCode))
    , m_constructJITCode(std::move(constructCode))
    , m_callEntryWithArityCheck(arityCheckEntry(m_callJITCode))
    , m_constructEntryWithArityCheck(arityCheckEntry(m_constructJITCode))
    , m_function(call)
    , m_constructor(construct)
    , m_implementationVisibility(implementationVisibility & 3)
    , m_intrinsic(intrinsic)
    , m_name(name)
{
}

Structure* NativeExecutable::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(NativeExecutableType), info());
}

NativeExecutable* NativeExecutable::create(VM& vm, RefPtr<JITCode>&& callCode, NativeFunction call, RefPtr<JITCode>&& constructCode,
    NativeFunction construct, uint8_t implementationVisibility, uint32_t intrinsic, const String& name)
{
    if (!vm.nativeExecutableStructure)
        vm.nativeExecutableStructure = createStructure(vm);
    void* memory = vm.heapClient.allocateCell<ClassSpace::NativeExecutable, NativeExecutable>();
    return new (memory) NativeExecutable(vm, vm.nativeExecutableStructure, std::move(callCode), call, std::move(constructCode), construct,
        implementationVisibility, intrinsic, name);
}

NativeExecutable* NativeExecutable::create(VM& vm, RefPtr<JITCode>&& callCode, NativeFunction call, RefPtr<JITCode>&& constructCode, NativeFunction construct,
    uint8_t implementationVisibility, uint8_t intrinsic, const SignatureRecord* signature, uint32_t length, const String& name)
{
    NativeExecutable* executable = create(vm, std::move(callCode), call, std::move(constructCode), construct, implementationVisibility, intrinsic, name);
    executable->m_signature = signature;
    executable->m_length = length;
    return executable;
}

JSString* NativeExecutable::nameString(VM& vm)
{
    if (m_name.isNull() || !m_name.length())
        return vm.smallStrings.emptyString();
    if (m_name.length() == 1 && m_name.impl()->at(0) < VMSmallStrings::singleCharacterStringCount && vm.smallStrings.isInitialized())
        return vm.smallStrings.singleCharacterString(static_cast<uint8_t>(m_name.impl()->at(0)));
    return JSString::create(vm, String(m_name));
}

unsigned NativeExecutable::hashFor(CodeSpecializationKind kind) const
{
    switch (kind) {
    case CodeSpecializationKind::CodeForCall:
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_function));
    case CodeSpecializationKind::CodeForConstruct:
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_constructor));
    }
    RELEASE_ASSERT_NOT_REACHED();
}

JSString* NativeExecutable::toString(JSGlobalObject* globalObject)
{
    if (m_asString)
        return m_asString;
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    String text = tryMakeString(ASCIILiteral("function "), m_name, ASCIILiteral("() { [native code] }"));
    if (text.isNull()) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    JSString* string = JSString::create(vm, std::move(text));
    RETURN_IF_EXCEPTION(scope, nullptr);
    m_asString = string;
    vm.writeBarrier(this, JSValue(string));
    return string;
}

void NativeExecutable::destroy(JSCell* cell)
{
    static_cast<NativeExecutable*>(cell)->~NativeExecutable();
}

} // namespace ZVN
