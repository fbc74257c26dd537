#pragma once

// What korvel's call-layout groups are made of: the golden corpus with its
// notation and comparison, the driver's own reference model of the four
// conventions, and their report lines. The layout computation is a parameter
// so that a test can hand the groups a planted fault.

#include "ffi/FFICallLayout.h"
#include "ffi/FFIType.h"
#include "ktl/containers/Vector.h"

#include <cstdint>
#include <span>

namespace ZVN::FFI {
class Signature;
}

namespace ZVN::Korvel {

// A calling convention as korvel names it: the convention number and the
// variant (1 for AAPCS64 with natural packing, else 0).
struct LayoutVariant {
    FFI::CallingConvention cc;
    unsigned variant;
    const char* label;
};

// SysV64, AAPCS64(8-byte slots), AAPCS64(Tarrow natural packing), Win64.
extern const LayoutVariant s_layoutVariants[4];

// The label of a convention and variant; "?" for a convention number
// outside the enumeration.
const char* conventionName(FFI::CallingConvention, unsigned variant);

// How the groups ask for layouts: with a variant, and without naming one.
struct LayoutComputation {
    FFI::CallLayout (*withVariant)(FFI::CallingConvention, bool naturalPacking, const FFI::Signature&, FFI::CallSide);
    FFI::CallLayout (*withoutVariant)(FFI::CallingConvention, const FFI::Signature&, FFI::CallSide);
};
// The FFI's own computation.
extern const LayoutComputation s_ffiLayoutComputation;

// One argument's place, in the goldens and in the model: kind 0 general
// register, 1 floating register, 2 stack.
struct ModelLocation {
    unsigned kind;
    uint32_t regIndex;
    uint32_t stackOffset;
};

struct GoldenEntry {
    const char* label;
    Vector<FFI::Type> arguments;
    FFI::Type returnType;
    // In the order of s_layoutVariants: SysV64, AAPCS64(8-byte slots),
    // AAPCS64(Tarrow natural packing), Win64.
    const char* goldens[4];
};

// The corpus of goldens, in its fixed order.
Vector<GoldenEntry> buildGoldenCorpus();

// A golden string read: "g0 f1 s32 #48 rd". A string that breaks the
// notation ends the process: the corpus is fixed, so only a broken build
// gets there.
struct ParsedGolden {
    // kind and the one number of each argument token
    Vector<ModelLocation> arguments;
    uint32_t stackSize { 0 };
    unsigned returnClass { 0 };
};
ParsedGolden parseGolden(const char* golden);

// The return class a layout must report: void 0, f32 2, f64 3, else 1.
unsigned expectedReturnClass(FFI::Type);
// The natural size of a type, from the driver's own table.
unsigned driverNaturalSize(FFI::Type);

// Checks one golden: the signature, the layout against the golden, and the
// receiving side against the calling side. Counts every check it makes.
void checkGolden(const GoldenEntry&, FFI::CallingConvention, unsigned variant, const char* golden, const LayoutComputation&);

// "    FAIL: layout of <label> for <convention> -- expected "<golden>"", then,
// as separate writes, "        got:" and the computed layout.
void printGoldenMismatch(const char* label, const char* conventionName, const char* golden, const FFI::CallLayout&);

// The model's layout of an argument list; its own statement of the rules.
struct ModelLayout {
    Vector<ModelLocation> arguments;
    uint32_t stackSize { 0 };
};
ModelLayout referenceModelLayout(std::span<const FFI::Type> arguments, FFI::CallingConvention, unsigned variant);

// Whether the FFI's layout agrees with the model in every field.
bool layoutAgreesWithModel(const FFI::CallLayout&, const ModelLayout&, const FFI::Signature&, FFI::CallingConvention, unsigned variant);

// Counts one comparison with the model; a disagreement counts a failure and
// prints its line while fewer than nine were printed.
constexpr unsigned maximumPrintedModelMismatches = 9;
void countModelComparison(bool agrees, const FFI::Signature&, const char* label, unsigned& printedMismatches);

// The group bodies over a given layout computation.
void runCallLayoutGoldens(const LayoutComputation&);
void runCallLayoutAgainstReferenceModel(const LayoutComputation&);

} // namespace ZVN::Korvel
