#include "ffi/FFIDiagnostics.h"

#include "ffi/FFISignature.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/String.h"
#include "runtime/options/Options.h"

namespace ZVN::FFI {

void logInternedSignature(const Signature& signature)
{
    if (!Options::verboseFFI())
        return;
    dataLogLn("FFI: interned signature ", signature.toString());
}

void logGeneratedInvokeThunk(const Signature& signature)
{
    if (!Options::verboseFFI())
        return;
    dataLogLn("[FFI] generated invoke thunk for ", signature.toString());
}

void logPublishedInvokeThunk(const Signature& signature, const void* entry)
{
    if (!Options::verboseFFI())
        return;
    char digits[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(digits, entry);
    dataLogLn("FFI: generated invoke thunk for ", signature.toString(), " at 0x", digits);
}

void logCreatedFunction(const String& name, const Signature& signature, const void* target, bool hasICStub)
{
    if (!Options::verboseFFI())
        return;
    char digits[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(digits, target);
    dataLogLn("FFI: created JSFFIFunction '", name, "' ", signature.toString(), " target=0x", digits, " icStub=", hasICStub ? "true" : "false");
}

void logCreatedCallback(const void* callback, const Signature& signature, const void* entry)
{
    if (!Options::verboseFFI())
        return;
    char objectDigits[KTL::pointerTextBufferSize];
    char entryDigits[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(objectDigits, callback);
    KTL::formatPointerDigits(entryDigits, entry);
    dataLogLn("FFI: created JSFFICallback 0x", objectDigits, " signature ", signature.toString(), " entrypoint 0x", entryDigits);
}

} // namespace ZVN::FFI
