#pragma once

// The executable of a native function: the code run for a call and for `new`
// with their arity-checking entries, the host functions they end in, how the
// function shows in stack traces, the intrinsic the compilers may substitute,
// its name and its source text ("function NAME() { [native code] }"), made on
// first request and kept.

#include "jit/JITCode.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSCell.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class JSString;
class SignatureRecord;

enum class CodeSpecializationKind : uint8_t {
    CodeForCall = 0,
    CodeForConstruct = 1,
};

class NativeExecutable : public JSCell {
public:
    DECLARE_INFO;

    static NativeExecutable* create(VM&, RefPtr<JITCode>&& callCode, NativeFunction call, RefPtr<JITCode>&& constructCode,
        NativeFunction construct, uint8_t implementationVisibility, uint32_t intrinsic, const String& name);
    // The form the host-function requests use, with the FFI signature and
    // the 32-bit value the creator passes through (its declared length).
    static NativeExecutable* create(VM&, RefPtr<JITCode>&& callCode, NativeFunction call, RefPtr<JITCode>&& constructCode, NativeFunction construct,
        uint8_t implementationVisibility, uint8_t intrinsic, const SignatureRecord*, uint32_t length, const String& name);
    static Structure* createStructure(VM&);

    NativeFunction function() const { return m_function; }
    NativeFunction constructor() const { return m_constructor; }
    JITCode* callJITCode() const { return m_callJITCode.get(); }
    JITCode* constructJITCode() const { return m_constructJITCode.get(); }
    void* callEntryWithArityCheck() const { return m_callEntryWithArityCheck; }
    void* constructEntryWithArityCheck() const { return m_constructEntryWithArityCheck; }
    uint8_t implementationVisibility() const { return m_implementationVisibility; }
    uint32_t intrinsic() const { return m_intrinsic; }
    const SignatureRecord* signature() const { return m_signature; }
    uint32_t length() const { return m_length; }
    const String& name() const { return m_name; }
    // The name as a string cell: the VM's empty or single-character string
    // where one fits, otherwise a new cell.
    JSString* nameString(VM&);

    // The low 32 bits of the host function of that kind.
    unsigned hashFor(CodeSpecializationKind) const;
    // "function NAME() { [native code] }", made once; null with an exception
    // pending when the text cannot be made.
    JSString* toString(JSGlobalObject*);
    JSString* asString() const { return m_asString; }

    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    // Generated code reads these fields.
    static constexpr ptrdiff_t offsetOfCallJITCode() { return 8; }
    static constexpr ptrdiff_t offsetOfConstructJITCode() { return 16; }
    static constexpr ptrdiff_t offsetOfCallEntryWithArityCheck() { return 24; }
    static constexpr ptrdiff_t offsetOfConstructEntryWithArityCheck() { return 32; }
    static constexpr ptrdiff_t offsetOfFunction() { return 40; }
    static constexpr ptrdiff_t offsetOfConstructor() { return 48; }
    static constexpr ptrdiff_t offsetOfAsString() { return 72; }

private:
    friend struct NativeExecutableLayoutChecks;

    NativeExecutable(VM&, Structure*, RefPtr<JITCode>&& callCode, NativeFunction call, RefPtr<JITCode>&& constructCode,
        NativeFunction construct, uint8_t implementationVisibility, uint32_t intrinsic, const String& name);

    RefPtr<JITCode> m_callJITCode;
    RefPtr<JITCode> m_constructJITCode;
    void* m_callEntryWithArityCheck { nullptr };
    void* m_constructEntryWithArityCheck { nullptr };
    NativeFunction m_function;
    NativeFunction m_constructor;
    uint8_t m_implementationVisibility : 2;
    uint32_t m_intrinsic;
    String m_name;
    JSString* m_asString { nullptr };
    const SignatureRecord* m_signature { nullptr };
    uint32_t m_length { 0 };
};

template<typename Visitor>
void NativeExecutable::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* executable = static_cast<NativeExecutable*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(executable->structure()));
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(executable->m_asString));
}

} // namespace ZVN
