#pragma once

// The argument values korvel's differential checks draw, the slot form every
// comparison uses, and the driver's own native functions and data that go
// into function and pointer slots.

#include "ffi/FFIType.h"
#include "ktl/random/WeakRandom.h"

#include <cstdint>

namespace ZVN::Korvel {

// The 64-bit slot form of value for an argument or result of type: narrow
// integers sign- or zero-extended from their width, f32 zero-extended from
// 32 bits, bool 1 when the low byte is not zero, everything else unchanged.
uint64_t canonicalSlot(FFI::Type, uint64_t value);

// The next argument slot for type, in slot form: about 30 percent raw random
// bits, otherwise a boundary value of the type. Pointer, string, function and
// buffer values include addresses of the driver's static data, so they follow
// where the program is loaded.
uint64_t randomSlotValue(FFI::Type, WeakRandom&);

// Plain native functions passed as callbacks.
int32_t staticCbI32(int32_t);
double staticCbF64x8(double, double, double, double, double, double, double, double);
double staticCbMix(int32_t, double, int64_t, float, void*);
int64_t staticCbI32x9(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
double staticCbF64x9(double, double, double, double, double, double, double, double, double);
int64_t staticCbU8x10(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t);
int8_t staticCbRetI8();
uint8_t staticCbRetU8();
int64_t staticCbRetI64();
uint64_t staticCbRetU64();
bool staticCbRetBool();
float staticCbRetF32();
double staticCbRetF64();
// The address of s_staticCbPtrTarget.
void* staticCbRetPtr();
// Adds one to s_staticCbVoidCount.
void staticCbVoid();

extern uint32_t s_staticCbVoidCount;
extern uint64_t s_staticCbPtrTarget;
// The target of the pointer write and read checks.
extern uint32_t words[8];

} // namespace ZVN::Korvel
