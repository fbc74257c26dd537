#include "runtime/error/ExceptionFuzz.h"

#include "heap/Heap.h"
#include "ktl/print/FilePrintStream.h"
#include "ktl/text/ASCIILiteral.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstdio>

namespace ZVN {

// Fuzzing assumes one script thread, so the count is a plain global.
static uint32_t s_exceptionFuzzCheckCount;

uint32_t exceptionFuzzCheckCount()
{
    return s_exceptionFuzzCheckCount;
}

void doExceptionFuzzing(JSGlobalObject* globalObject, ThrowScope& scope, const char* where, void* returnAddress)
{
    Heap& heap = scope.vm().heap;
    heap.incrementDeferralDepth();
    if (++s_exceptionFuzzCheckCount == Options::fireExceptionFuzzAt()) {
        char frameText[KTL::pointerTextBufferSize];
        char returnAddressText[KTL::pointerTextBufferSize];
        KTL::formatPointerDigits(frameText, globalObject);
        KTL::formatPointerDigits(returnAddressText, returnAddress);
        FilePrintStream out(stdout, FilePrintStream::Borrow);
        out.print("ZVN EXCEPTION FUZZ: Throwing fuzz exception with call frame ", static_cast<const char*>(frameText), ", seen in ", where,
            " and return address ", static_cast<const char*>(returnAddressText), ".\n");
        out.flush();
        throwException(globalObject, scope, createError(globalObject, String("Exception Fuzz"_s)));
    }
    heap.decrementDeferralDepth();
}

} // namespace ZVN
