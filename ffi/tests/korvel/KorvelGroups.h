#pragma once

// korvel's group bodies. The runner frames each with its header and result
// line; the bodies only check and count.

#include "ffi/FFIType.h"
#include "ffi/NativeFixtures.h"
#include "runtime/object/JSValue.h"

#include <span>

namespace ZVN {
class CallFrame;
class JSGlobalObject;
} // namespace ZVN

namespace ZVN::Korvel {

// Every type a signature may take as an argument: all codes but void and the
// reserved one, in code order.
extern const FFI::Type s_usableArgumentTypes[20];

void testTypeTraits();
void testSignatures();
void testFixtureTable();
void testCallLayoutGoldens();
void testCallLayoutAgainstReferenceModel();
void testDoubleToInt64();
void testConversions();
void testInvokeThunkDifferential();
void testCanaries();
void testJSFFIFunctionEndToEnd();
void testCallbackThunkEndToEnd();

// The canary group's host-function hits, and the allocating target (200
// plain objects with "length", the last one returned), which forces a full
// collection halfway when the flag is set.
extern uint32_t s_hostCanaryHits;
extern bool s_collectInAllocatingCanaryTarget;
EncodedJSValue canaryTargetAllocating(JSGlobalObject*, CallFrame*);

// The fixture-table walk: for each entry, its name, its address, and that a
// lookup of its name in the table finds that very entry.
void checkFixtureEntries(std::span<const FFI::NativeFixture>);

} // namespace ZVN::Korvel
