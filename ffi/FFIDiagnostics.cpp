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

} // namespace ZVN::FFI
