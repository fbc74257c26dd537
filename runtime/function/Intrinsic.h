#pragma once

// The number a native function executable carries to tell the optimizing
// compilers and the thunk generator which builtin operation it performs, so
// that calls to it can become an inline sequence or a dedicated node. The
// values are read by generated code: the order below is the numbering and
// never changes. Every name ends in "Intrinsic" except the DataView
// accessors, which keep the plain method names.

#include "ktl/text/ASCIILiteral.h"

#include <cstdint>
#include <optional>

namespace KTL {
class PrintStream;
}

namespace ZVN {

// clang-format off
#define ZVN_FOR_EACH_INTRINSIC(macro) \
    macro(NoIntrinsic) \
    macro(AbsIntrinsic) \
    macro(ACosIntrinsic) \
    macro(ASinIntrinsic) \
    macro(ATanIntrinsic) \
    macro(ACoshIntrinsic) \
    macro(ASinhIntrinsic) \
    macro(ATanhIntrinsic) \
    macro(MinIntrinsic) \
    macro(MaxIntrinsic) \
    macro(SqrtIntrinsic) \
    macro(SinIntrinsic) \
    macro(CbrtIntrinsic) \
    macro(Clz32Intrinsic) \
    macro(CosIntrinsic) \
    macro(TanIntrinsic) \
    macro(CoshIntrinsic) \
    macro(SinhIntrinsic) \
    macro(TanhIntrinsic) \
    macro(ArrayPushIntrinsic) \
    macro(ArrayPopIntrinsic) \
    macro(ArrayShiftIntrinsic) \
    macro(ArrayUnshiftIntrinsic) \
    macro(ArrayConcatIntrinsic) \
    macro(ArraySliceIntrinsic) \
    macro(ArraySpliceIntrinsic) \
    macro(ArrayIncludesIntrinsic) \
    macro(ArrayIndexOfIntrinsic) \
    macro(ArrayJoinIntrinsic) \
    macro(ArraySortIntrinsic) \
    macro(ArrayValuesIntrinsic) \
    macro(ArrayKeysIntrinsic) \
    macro(ArrayEntriesIntrinsic) \
    macro(ArrayConstructorOfIntrinsic) \
    macro(ArrayIsArrayIntrinsic) \
    macro(AsyncIteratorIntrinsic) \
    macro(BooleanConstructorIntrinsic) \
    macro(CharCodeAtIntrinsic) \
    macro(CharAtIntrinsic) \
    macro(DateNowIntrinsic) \
    macro(DatePrototypeGetTimeIntrinsic) \
    macro(DatePrototypeGetFullYearIntrinsic) \
    macro(DatePrototypeGetUTCFullYearIntrinsic) \
    macro(DatePrototypeGetMonthIntrinsic) \
    macro(DatePrototypeGetUTCMonthIntrinsic) \
    macro(DatePrototypeGetDateIntrinsic) \
    macro(DatePrototypeGetUTCDateIntrinsic) \
    macro(DatePrototypeGetDayIntrinsic) \
    macro(DatePrototypeGetUTCDayIntrinsic) \
    macro(DatePrototypeGetHoursIntrinsic) \
    macro(DatePrototypeGetUTCHoursIntrinsic) \
    macro(DatePrototypeGetMinutesIntrinsic) \
    macro(DatePrototypeGetUTCMinutesIntrinsic) \
    macro(DatePrototypeGetSecondsIntrinsic) \
    macro(DatePrototypeGetUTCSecondsIntrinsic) \
    macro(DatePrototypeGetMillisecondsIntrinsic) \
    macro(DatePrototypeGetUTCMillisecondsIntrinsic) \
    macro(DatePrototypeGetTimezoneOffsetIntrinsic) \
    macro(DatePrototypeGetYearIntrinsic) \
    macro(DatePrototypeSetTimeIntrinsic) \
    macro(ErrorIsErrorIntrinsic) \
    macro(FromCharCodeIntrinsic) \
    macro(FromCodePointIntrinsic) \
    macro(GlobalIsFiniteIntrinsic) \
    macro(GlobalIsNaNIntrinsic) \
    macro(PowIntrinsic) \
    macro(FloorIntrinsic) \
    macro(CeilIntrinsic) \
    macro(RoundIntrinsic) \
    macro(ExpIntrinsic) \
    macro(Expm1Intrinsic) \
    macro(LogIntrinsic) \
    macro(Log10Intrinsic) \
    macro(Log1pIntrinsic) \
    macro(Log2Intrinsic) \
    macro(RegExpExecIntrinsic) \
    macro(RegExpTestIntrinsic) \
    macro(RegExpMatchIntrinsic) \
    macro(RegExpSearchIntrinsic) \
    macro(RegExpSplitIntrinsic) \
    macro(ObjectAssignIntrinsic) \
    macro(ObjectCreateIntrinsic) \
    macro(ObjectDefinePropertyIntrinsic) \
    macro(ObjectGetOwnPropertyNamesIntrinsic) \
    macro(ObjectGetOwnPropertySymbolsIntrinsic) \
    macro(ObjectGetPrototypeOfIntrinsic) \
    macro(ObjectHasOwnIntrinsic) \
    macro(ObjectIsIntrinsic) \
    macro(ObjectKeysIntrinsic) \
    macro(ObjectToStringIntrinsic) \
    macro(ReflectGetPrototypeOfIntrinsic) \
    macro(ReflectOwnKeysIntrinsic) \
    macro(StringConstructorIntrinsic) \
    macro(StringPrototypeConcatIntrinsic) \
    macro(StringPrototypeAtIntrinsic) \
    macro(StringPrototypeCodePointAtIntrinsic) \
    macro(StringPrototypeIndexOfIntrinsic) \
    macro(StringPrototypeLastIndexOfIntrinsic) \
    macro(StringPrototypeIncludesIntrinsic) \
    macro(StringPrototypeStartsWithIntrinsic) \
    macro(StringPrototypeEndsWithIntrinsic) \
    macro(StringPrototypeLocaleCompareIntrinsic) \
    macro(StringPrototypeValueOfIntrinsic) \
    macro(StringPrototypeMatchIntrinsic) \
    macro(StringPrototypeSearchIntrinsic) \
    macro(StringPrototypeReplaceIntrinsic) \
    macro(StringPrototypeReplaceAllIntrinsic) \
    macro(StringPrototypeSplitIntrinsic) \
    macro(StringPrototypeSliceIntrinsic) \
    macro(StringPrototypeSubstringIntrinsic) \
    macro(StringPrototypeSubstrIntrinsic) \
    macro(StringPrototypeToLowerCaseIntrinsic) \
    macro(StringPrototypeToUpperCaseIntrinsic) \
    macro(StringPrototypeTrimIntrinsic) \
    macro(StringPrototypeTrimStartIntrinsic) \
    macro(StringPrototypeTrimEndIntrinsic) \
    macro(SymbolPrototypeToStringIntrinsic) \
    macro(NumberPrototypeToStringIntrinsic) \
    macro(NumberIsFiniteIntrinsic) \
    macro(NumberIsNaNIntrinsic) \
    macro(NumberIsSafeIntegerIntrinsic) \
    macro(NumberIsIntegerIntrinsic) \
    macro(NumberConstructorIntrinsic) \
    macro(IMulIntrinsic) \
    macro(RandomIntrinsic) \
    macro(FRoundIntrinsic) \
    macro(F16RoundIntrinsic) \
    macro(ToIntegerOrInfinityIntrinsic) \
    macro(ToLengthIntrinsic) \
    macro(TruncIntrinsic) \
    macro(TypedArrayValuesIntrinsic) \
    macro(TypedArrayKeysIntrinsic) \
    macro(TypedArrayEntriesIntrinsic) \
    macro(IsTypedArrayViewIntrinsic) \
    macro(ArrayBufferIsViewIntrinsic) \
    macro(BoundFunctionCallIntrinsic) \
    macro(RemoteFunctionCallIntrinsic) \
    macro(IteratorIntrinsic) \
    macro(JSMapGetIntrinsic) \
    macro(JSMapHasIntrinsic) \
    macro(JSMapSetIntrinsic) \
    macro(JSMapDeleteIntrinsic) \
    macro(JSMapValuesIntrinsic) \
    macro(JSMapKeysIntrinsic) \
    macro(JSMapEntriesIntrinsic) \
    macro(JSMapStorageIntrinsic) \
    macro(JSMapIterationNextIntrinsic) \
    macro(JSMapIterationEntryIntrinsic) \
    macro(JSMapIterationEntryKeyIntrinsic) \
    macro(JSMapIterationEntryValueIntrinsic) \
    macro(JSSetStorageIntrinsic) \
    macro(JSSetIterationNextIntrinsic) \
    macro(JSSetIterationEntryIntrinsic) \
    macro(JSSetIterationEntryKeyIntrinsic) \
    macro(JSMapIteratorNextIntrinsic) \
    macro(JSSetIteratorNextIntrinsic) \
    macro(JSSetHasIntrinsic) \
    macro(JSSetAddIntrinsic) \
    macro(JSSetDeleteIntrinsic) \
    macro(JSSetValuesIntrinsic) \
    macro(JSSetEntriesIntrinsic) \
    macro(JSStringIteratorIntrinsic) \
    macro(JSStringIteratorNextIntrinsic) \
    macro(JSWeakMapGetIntrinsic) \
    macro(JSWeakMapHasIntrinsic) \
    macro(JSWeakMapSetIntrinsic) \
    macro(JSWeakSetHasIntrinsic) \
    macro(JSWeakSetAddIntrinsic) \
    macro(HasOwnPropertyIntrinsic) \
    macro(AtomicsAddIntrinsic) \
    macro(AtomicsAndIntrinsic) \
    macro(AtomicsCompareExchangeIntrinsic) \
    macro(AtomicsExchangeIntrinsic) \
    macro(AtomicsIsLockFreeIntrinsic) \
    macro(AtomicsLoadIntrinsic) \
    macro(AtomicsNotifyIntrinsic) \
    macro(AtomicsOrIntrinsic) \
    macro(AtomicsPauseIntrinsic) \
    macro(AtomicsStoreIntrinsic) \
    macro(AtomicsSubIntrinsic) \
    macro(AtomicsWaitIntrinsic) \
    macro(AtomicsWaitAsyncIntrinsic) \
    macro(AtomicsXorIntrinsic) \
    macro(ParseIntIntrinsic) \
    macro(FunctionToStringIntrinsic) \
    macro(FunctionBindIntrinsic) \
    macro(IteratorHelperCreateIntrinsic) \
    macro(WrapForValidIteratorCreateIntrinsic) \
    macro(RegExpStringIteratorCreateIntrinsic) \
    macro(RegExpStringIteratorNextIntrinsic) \
    macro(ResolvePromiseWithFirstResolvingFunctionCallCheckIntrinsic) \
    macro(RejectPromiseWithFirstResolvingFunctionCallCheckIntrinsic) \
    macro(FulfillPromiseWithFirstResolvingFunctionCallCheckIntrinsic) \
    macro(NewResolvedPromiseIntrinsic) \
    macro(NewRejectedPromiseIntrinsic) \
    macro(PromiseConstructorResolveIntrinsic) \
    macro(PromiseResolveIntrinsic) \
    macro(PromiseConstructorRejectIntrinsic) \
    macro(PromiseRejectIntrinsic) \
    macro(PromisePrototypeThenIntrinsic) \
    macro(PromisePrototypeCatchIntrinsic) \
    macro(TypedArrayLengthIntrinsic) \
    macro(TypedArrayByteLengthIntrinsic) \
    macro(DataViewByteLengthIntrinsic) \
    macro(TypedArrayByteOffsetIntrinsic) \
    macro(UnderscoreProtoIntrinsic) \
    macro(SpeciesGetterIntrinsic) \
    macro(WebAssemblyInstanceExportsIntrinsic) \
    macro(JSSetSizeIntrinsic) \
    macro(JSMapSizeIntrinsic) \
    macro(RegExpHasIndicesIntrinsic) \
    macro(RegExpGlobalIntrinsic) \
    macro(RegExpIgnoreCaseIntrinsic) \
    macro(RegExpMultilineIntrinsic) \
    macro(RegExpDotAllIntrinsic) \
    macro(RegExpUnicodeIntrinsic) \
    macro(RegExpUnicodeSetsIntrinsic) \
    macro(RegExpStickyIntrinsic) \
    macro(DFGTrueIntrinsic) \
    macro(FTLTrueIntrinsic) \
    macro(OSRExitIntrinsic) \
    macro(IsFinalTierIntrinsic) \
    macro(SetInt32HeapPredictionIntrinsic) \
    macro(CheckInt32Intrinsic) \
    macro(FiatInt52Intrinsic) \
    macro(CPUMfenceIntrinsic) \
    macro(CPURdtscIntrinsic) \
    macro(CPUCpuidIntrinsic) \
    macro(CPUPauseIntrinsic) \
    macro(DataViewGetInt8) \
    macro(DataViewGetUint8) \
    macro(DataViewGetInt16) \
    macro(DataViewGetUint16) \
    macro(DataViewGetInt32) \
    macro(DataViewGetUint32) \
    macro(DataViewGetFloat16) \
    macro(DataViewGetFloat32) \
    macro(DataViewGetFloat64) \
    macro(DataViewGetBigInt64) \
    macro(DataViewGetBigUint64) \
    macro(DataViewSetInt8) \
    macro(DataViewSetUint8) \
    macro(DataViewSetInt16) \
    macro(DataViewSetUint16) \
    macro(DataViewSetInt32) \
    macro(DataViewSetUint32) \
    macro(DataViewSetFloat16) \
    macro(DataViewSetFloat32) \
    macro(DataViewSetFloat64) \
    macro(DataViewSetBigInt64) \
    macro(DataViewSetBigUint64) \
    macro(BufferAccessorIntrinsic) \
    macro(WasmFunctionIntrinsic)
// clang-format on

enum Intrinsic : uint8_t {
#define ZVN_DECLARE_INTRINSIC(name) name,
    ZVN_FOR_EACH_INTRINSIC(ZVN_DECLARE_INTRINSIC)
#undef ZVN_DECLARE_INTRINSIC
};

inline constexpr unsigned numberOfIntrinsics = 253;
static_assert(WasmFunctionIntrinsic == numberOfIntrinsics - 1);

// The name of an intrinsic; a value beyond the last ends the process.
KTL::ASCIILiteral intrinsicName(Intrinsic);
// Prints the name through the stream's locked print.
void printIntrinsic(KTL::PrintStream&, Intrinsic);

// What the array and typed-array iteration intrinsics iterate over.
enum class IterationKind : uint8_t {
    Keys = 0,
    Values = 1,
    Entries = 2,
};
std::optional<IterationKind> iterationKindForIntrinsic(Intrinsic);

} // namespace ZVN
