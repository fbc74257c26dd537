#pragma once

// The executable of a native function: its call and construct host entries,
// the declared length and name, and what the compilers may know of it.
//
// Skeleton until native executables are completed: no call code objects or
// arity-checking entries, no cached source string, no marking; executables
// are not shared between functions yet.

#include "ktl/text/String.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSCell.h"

#include <cstdint>

namespace ZVN {

class JSString;
class SignatureRecord;

class NativeExecutable : public JSCell {
public:
    DECLARE_INFO;

    static NativeExecutable* create(VM&, NativeFunction call, NativeFunction construct, uint8_t implementationVisibility,
        uint8_t intrinsic, const SignatureRecord*, uint32_t length, const String& name);
    static Structure* createStructure(VM&);

    NativeFunction function() const { return m_function; }
    NativeFunction constructor() const { return m_constructor; }
    uint8_t implementationVisibility() const { return m_implementationVisibility; }
    uint8_t intrinsic() const { return m_intrinsic; }
    const SignatureRecord* signature() const { return m_signature; }
    uint32_t length() const { return m_length; }
    const String& name() const { return m_name; }
    // The name as a string cell, made on first request.
    JSString* nameString(VM&);

    static void destroy(JSCell*);

private:
    NativeExecutable(VM&, Structure*, NativeFunction call, NativeFunction construct, uint8_t implementationVisibility,
        uint8_t intrinsic, const SignatureRecord*, uint32_t length, const String& name);

    NativeFunction m_function;
    NativeFunction m_constructor;
    const SignatureRecord* m_signature;
    String m_name;
    JSString* m_nameString { nullptr };
    uint32_t m_length;
    uint8_t m_implementationVisibility;
    uint8_t m_intrinsic;
};

} // namespace ZVN
