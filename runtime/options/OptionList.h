#pragma once

// The catalogue of engine options: one line per option, in option-id order.
// Everything about an option is generated from its line: its slot and default
// in the options record, its table entry, its accessor, its parsing and its
// place in the dumps. The order is part of the interface: it is the order of
// the slots, of the option ids, of the environment lookups and of the dumps,
// so new options go where they belong and existing lines never move.
//
// v(type, name, default, availability, description)
//   type          Bool, Unsigned, Double, Int32, Size, Range, String, GCLogLevel or OSLogLevel
//   default       the value initialisation stores first; the thread-count and
//                 priority options marked "processor count" get theirs from
//                 the number of processors instead
//   availability  Normal, Restricted or Unavailable
//   description   the option's one-line text (quoted from the catalogue where
//                 it gives one), or nullptr for an option without one

#define ZVN_FOR_EACH_OPTION(v) \
    v(Bool, useKernTCSM, true, Normal, "Note: this needs to go before other options since they depend on this value.") \
    v(Bool, validateOptions, false, Normal, "crashes if mis-typed ZVN options were passed to the VM") \
    v(Unsigned, dumpOptions, 0, Normal, "dumps ZVN options (0 = None, 1 = Overridden only, 2 = All, 3 = Verbose)") \
    v(String, configFile, nullptr, Normal, "file to configure ZVN options and logging location") \
    v(Bool, useLLInt, true, Normal, "allows the LLINT to be used if true") \
    v(Bool, useJIT, true, Normal, "allows the executable pages to be allocated for JIT and thunks if true") \
    v(Bool, useBaselineJIT, true, Normal, "allows the baseline JIT to be used if true") \
    v(Bool, useDFGJIT, true, Normal, "allows the DFG JIT to be used if true") \
    v(Bool, useRegExpJIT, true, Normal, "allows the RegExp JIT to be used if true") \
    v(Bool, useVUDIZE, true, Normal, "allows the VUDIZE to be used if true") \
    v(Bool, useRegExpLookbehindJIT, true, Normal, "allows RegExp lookbehind assertions to be JIT compiled") \
    v(Bool, useRegExpAlternationFactoring, true, Normal, "factors shared prefixes out of wide alternations and folds wide top-level alternations into a group") \
    v(Bool, useRegExpAlternationDispatch, true, Normal, "lets the RegExp JIT dispatch a group's alternatives on their first character and compare short literal alternatives inline") \
    v(Unsigned, regExpDispatchMaxInlineLiteralLength, 32, Normal, "longest literal alternative (up to the JIT's ceiling of 32) the RegExp JIT compares inline inside a first-character dispatch chain; 0 disables inline literals") \
    v(Bool, useLazyRegExpPatternConstruction, true, Normal, nullptr) \
    v(Bool, reportMustSucceedExecutableAllocations, false, Normal, nullptr) \
    v(Bool, useV8DateParser, false, Normal, nullptr) \
    v(Bool, showPrivateScriptsInStackTraces, false, Normal, "Show private scripts in stack traces.") \
    v(Bool, evalMode, false, Normal, "Set to true for less aggressive function call completion value discarding.") \
    v(Bool, useFFIICStub, true, Normal, "install per-function FFI IC stubs") \
    v(Bool, useFFICallInDFG, true, Normal, "allow Call -> CallFFI in DFG/FTL") \
    v(Bool, useFFIDirectCall, true, Normal, "FTL calls the native FFI target directly (no invoke thunk)") \
    v(Bool, dumpFFIDisassembly, false, Normal, "disassemble generated FFI thunks/stubs") \
    v(Bool, verboseFFI, false, Normal, "dataLog on FFI thunk/stub/signature creation") \
    v(Bool, disallowNonStaticCode, false, Normal, nullptr) \
    v(Unsigned, maxPerThreadStackUsage, 5242880, Normal, "Max allowed stack usage by the VM") \
    v(Unsigned, softReservedZoneSize, 131072, Normal, "A buffer greater than reservedZoneSize that reserves space for stringifying exceptions.") \
    v(Unsigned, reservedZoneSize, 65536, Normal, "The amount of stack space we guarantee to our clients (and to interal VM code that does not call out to clients).") \
    v(Bool, crashOnDisallowedVMEntry, false, Normal, "forces a crash if we attempt to enter the VM when disallowed") \
    v(Bool, crashIfCantAllocateJITMemory, false, Normal, "crashes if the executable memory region cannot be reserved") \
    v(Unsigned, structureHeapSizeInKB, 0, Normal, "Override for Structure Heap size (in KBs) if non-zero") \
    v(Unsigned, jitMemoryReservationSize, 0, Normal, "Set this number to change the executable allocation size in ExecutableAllocatorFixedVMPool. (In bytes.)") \
    v(Size, jitMemoryReservationAddress, 0, Restricted, "If non-zero, we will attempt to allocate JIT memory at the address provided and crash if we cannot.") \
    v(Size, maximumCachedAssemblerDataCapacity, 4194304, Normal, "When useCachedAssemblerDataCapacityLimit is true, a thread does not keep an AssemblerData buffer larger than this cached for reuse. (In bytes.)") \
    v(Bool, forceCodeBlockLiveness, false, Normal, nullptr) \
    v(Bool, forceICFailure, false, Normal, nullptr) \
    v(Bool, forceUnlinkedDFG, false, Normal, nullptr) \
    v(Unsigned, repatchCountForCoolDown, 8, Normal, nullptr) \
    v(Unsigned, initialCoolDownCount, 20, Normal, nullptr) \
    v(Unsigned, repatchBufferingCountdown, 6, Normal, nullptr) \
    v(Unsigned, initialRepatchBufferingCountdown, 6, Normal, nullptr) \
    v(Bool, dumpGeneratedBytecodes, false, Normal, "dumps bytecode generated for all functions and programs") \
    v(Bool, useSharedRegExpLiteralObjects, true, Normal, "reuse one RegExpObject per literal site when the object provably cannot be observed") \
    v(Bool, useBytecodeOptimizer, false, Normal, "run the whole-function bytecode optimizer on all generated bytecode (bytecode-cache image generation runs it when the embedder passes OptimizeBytecode::Yes)") \
    v(Bool, useBytecodeOptimizerCopyPropagation, true, Normal, "bytecode optimizer: copy propagation / destination coalescing") \
    v(Bool, useBytecodeOptimizerTDZ, true, Normal, "bytecode optimizer: redundant TDZ check elimination") \
    v(Bool, useBytecodeOptimizerScopeCache, true, Normal, "bytecode optimizer: cache environment-record scope resolutions in fresh registers") \
    v(Bool, useBytecodeOptimizerStaticScopes, true, Normal, "bytecode optimizer: resolve environment-record variables statically (no abstractResolve at link)") \
    v(Bool, validateBytecodeOptimizerStaticScopes, false, Normal, "check statically resolved scopes against JSScope::abstractResolve when linking") \
    v(Bool, dumpBytecodeOptimizer, false, Normal, "dump the bytecode optimizer IR") \
    v(Bool, reportBytecodeOptimizer, false, Normal, "report per-code-block bytecode optimizer statistics") \
    v(Bool, dumpBytecodeLivenessResults, false, Normal, "dumps the results of bytecode liveness analysis") \
    v(Bool, validateBytecode, false, Normal, "validates generated bytecode") \
    v(Bool, forceDebuggerBytecodeGeneration, false, Normal, nullptr) \
    v(Bool, debuggerTriggersBreakpointException, false, Normal, nullptr) \
    v(Bool, verboseWasmDebugger, false, Normal, nullptr) \
    v(Bool, enableWasmDebugger, false, Normal, nullptr) \
    v(Bool, verboseWasmTypeCleanup, false, Normal, "Log per-invocation counts from Wasm::TypeInformation::tryCleanup (scanned / live / reclaimed).") \
    v(Bool, dumpBytecodesBeforeGeneratorification, false, Normal, nullptr) \
    v(Unsigned, switchJumpTableAmountThreshold, 15, Normal, nullptr) \
    v(Bool, useFunctionDotArguments, true, Normal, "allows the legacy function.arguments property") \
    v(Bool, useTailCalls, true, Normal, "allows proper tail calls in strict mode") \
    v(Bool, optimizeRecursiveTailCalls, true, Normal, nullptr) \
    v(Bool, alwaysUseShadowChicken, false, Normal, nullptr) \
    v(Unsigned, shadowChickenLogSize, 1000, Normal, nullptr) \
    v(Unsigned, shadowChickenMaxTailDeletedFramesSize, 128, Normal, nullptr) \
    v(OSLogLevel, useOSLog, OSLogLevel::None, Normal, nullptr) \
    v(Bool, needDisassemblySupport, false, Normal, "keeps the information needed to disassemble generated code") \
    v(Bool, dumpDisassembly, false, Normal, "dumps disassembly of all JIT compiled code upon compilation") \
    v(Bool, logJIT, false, Normal, "logs JIT compilation decisions") \
    v(Bool, dumpBaselineDisassembly, false, Normal, "dumps disassembly of baseline JIT compiled code upon compilation") \
    v(Bool, dumpDFGDisassembly, false, Normal, "dumps disassembly of DFG function upon compilation") \
    v(Bool, dumpFTLDisassembly, false, Normal, "dumps disassembly of FTL function upon compilation") \
    v(Bool, dumpCSSJITDisassembly, false, Normal, nullptr) \
    v(Bool, dumpRegExpDisassembly, false, Normal, "dumps disassembly of RegExp JIT compiled code") \
    v(Bool, traceRegExpJITExecution, false, Normal, "makes RegExp JIT code log its execution") \
    v(Bool, verifyRegExpJITReads, false, Normal, "checks, before every load the RegExp JIT makes from the subject string, that the address lies within the subject (crashes otherwise); a fuzzing aid") \
    v(Bool, dumpWasmDisassembly, false, Normal, "dumps disassembly of all Wasm code upon compilation") \
    v(String, dumpWasmSourceFileName, nullptr, Normal, "log every wasm module validation, and dump source bytes to <filename>.0.wasm, <filename>.1.wasm, etc...") \
    v(String, wasmOMGFunctionsToDump, nullptr, Normal, nullptr) \
    v(Bool, dumpBBQDisassembly, false, Normal, "dumps disassembly of BBQ Wasm code upon compilation") \
    v(Bool, dumpOMGDisassembly, false, Normal, "dumps disassembly of OMG Wasm code upon compilation") \
    v(Bool, useJITDump, false, Normal, "generates JITDump side-data") \
    v(Bool, useGdbJITInfo, false, Normal, nullptr) \
    v(Bool, useTextMarkers, false, Normal, nullptr) \
    v(String, jitDumpDirectory, nullptr, Normal, "Directory to place JITDump") \
    v(Bool, useIRDump, false, Normal, "generates IR dump files and JIT_CODE_DEBUG_INFO in JITDump") \
    v(String, irDumpDirectory, nullptr, Normal, "Directory to place IR dump files") \
    v(Bool, useSourceCodeDump, false, Normal, "generates source code debug info in JITDump") \
    v(String, sourceCodeDumpDirectory, nullptr, Normal, "Directory to place dumped source files") \
    v(String, textMarkersDirectory, nullptr, Normal, nullptr) \
    v(Range, bytecodeRangeToJITCompile, unsetLimitRange, Normal, "bytecode size range to allow compilation on, e.g. 1:100") \
    v(Range, bytecodeRangeToDFGCompile, unsetLimitRange, Normal, "bytecode size range to allow DFG compilation on, e.g. 1:100") \
    v(Range, bytecodeRangeToFTLCompile, unsetLimitRange, Normal, "bytecode size range to allow FTL compilation on, e.g. 1:100") \
    v(String, jitAllowlist, nullptr, Normal, "file with a list of functions that the baseline JIT may compile") \
    v(String, dfgAllowlist, nullptr, Normal, "file with a list of functions that the DFG may compile") \
    v(String, ftlAllowlist, nullptr, Normal, "file with a list of functions that the FTL may compile") \
    v(String, bbqAllowlist, nullptr, Normal, nullptr) \
    v(String, omgAllowlist, nullptr, Normal, nullptr) \
    v(String, loopUnrollingAllowlist, nullptr, Normal, nullptr) \
    v(String, dumpGraphAllowlist, nullptr, Normal, nullptr) \
    v(Bool, dumpSourceAtDFGTime, false, Normal, "dumps source code of JS function being DFG compiled") \
    v(Bool, dumpBytecodeAtDFGTime, false, Normal, "dumps bytecode of JS function being DFG compiled") \
    v(Bool, dumpGraphAfterParsing, false, Normal, "dumps the DFG graph after bytecode parsing") \
    v(Bool, dumpGraphAtEachPhase, false, Normal, "dumps the DFG graph after each compiler phase") \
    v(Bool, dumpDFGGraphAtEachPhase, false, Normal, "dumps the DFG graph after each phase of a DFG compilation") \
    v(Bool, dumpDFGFTLGraphAtEachPhase, false, Normal, "dumps the DFG graph after each phase of an FTL compilation") \
    v(Bool, dumpB3GraphAtEachPhase, false, Normal, "dumps the B3 graph at each phase of compilation") \
    v(Bool, dumpAirGraphAtEachPhase, false, Normal, "dumps the Air graph at each phase of compilation") \
    v(Bool, verboseDFGBytecodeParsing, false, Normal, nullptr) \
    v(Bool, safepointBeforeEachPhase, true, Normal, nullptr) \
    v(Bool, verboseCompilation, false, Normal, "logs the start and end of each compilation") \
    v(Bool, verboseFTLCompilation, false, Normal, "logs the FTL's compilation steps") \
    v(Bool, logCompilationChanges, false, Normal, "logs whether each compiler phase changed the IR") \
    v(Bool, printEachOSRExit, false, Normal, "prints a line for each OSR exit") \
    v(Bool, printEachDFGFTLInlineCall, false, Normal, "prints each call that the DFG or FTL inlines") \
    v(Bool, useJITAsserts, false, Normal, "emits assertions into generated code") \
    v(Bool, validateDoesGC, false, Normal, nullptr) \
    v(Bool, validateGraph, false, Normal, "validates the DFG graph at the end of compilation") \
    v(Bool, validateGraphAtEachPhase, false, Normal, "validates the DFG graph after each phase") \
    v(Bool, verboseValidationFailure, false, Normal, nullptr) \
    v(Bool, verboseOSR, false, Normal, "logs OSR entry and exit") \
    v(Bool, verboseDFGOSRExit, false, Normal, "logs DFG OSR exits") \
    v(Bool, verboseFTLOSRExit, false, Normal, "logs FTL OSR exits") \
    v(Bool, verboseCallLink, false, Normal, "logs call linking") \
    v(Bool, verboseCompilationQueue, false, Normal, nullptr) \
    v(Bool, reportCompileTimes, false, Normal, "dumps JS function signature and the time it took to compile in all tiers") \
    v(Bool, reportBaselineCompileTimes, false, Normal, "dumps JS function signature and the time it took to BaselineJIT compile") \
    v(Bool, reportDFGCompileTimes, false, Normal, "dumps JS function signature and the time it took to DFG and FTL compile") \
    v(Bool, reportFTLCompileTimes, false, Normal, "dumps JS function signature and the time it took to FTL compile") \
    v(Bool, reportTotalCompileTimes, false, Normal, "reports the total time spent compiling in each tier at exit") \
    v(Bool, reportTotalPhaseTimes, false, Normal, "reports the total time spent in each compiler phase at exit") \
    v(Bool, reportParseTimes, false, Normal, "dumps the time it took to parse each script") \
    v(Bool, reportBytecodeCompileTimes, false, Normal, "dumps the time it took to generate bytecode for each code block") \
    v(Bool, reportBytecodeCacheDecodeTimes, false, Normal, "dumps the time it took to decode bytecode from the disk cache") \
    v(Bool, countParseTimes, false, Normal, nullptr) \
    v(Bool, verboseExitProfile, false, Normal, "logs the OSR exit profile of code blocks") \
    v(Bool, verboseCFA, false, Normal, nullptr) \
    v(Bool, verboseDFGFailure, false, Normal, "logs why a DFG compilation failed") \
    v(Bool, verboseFTLToJSThunk, false, Normal, nullptr) \
    v(Bool, verboseFTLFailure, false, Normal, "logs why an FTL compilation failed") \
    v(Bool, testTheFTL, false, Normal, nullptr) \
    v(Bool, verboseSanitizeStack, false, Normal, nullptr) \
    v(Bool, useGenerationalGC, true, Normal, "allows eden collections that visit only new objects") \
    v(Bool, useConcurrentGC, true, Normal, "allows the collector to run concurrently with script") \
    v(Bool, collectContinuously, false, Normal, "runs collections back to back, for testing") \
    v(Double, collectContinuouslyPeriodMS, 1.0, Normal, nullptr) \
    v(Bool, forceFencedBarrier, false, Normal, nullptr) \
    v(Bool, verboseVisitRace, false, Normal, nullptr) \
    v(Bool, verboseHeapSnapshotLogging, true, Normal, nullptr) \
    v(Unsigned, largeHeapSize, 33554432, Normal, nullptr) \
    v(Unsigned, mediumHeapSize, 4194304, Normal, nullptr) \
    v(Unsigned, smallHeapSize, 1048576, Normal, nullptr) \
    v(Double, smallHeapRAMFraction, 0.25, Normal, nullptr) \
    v(Double, smallHeapGrowthFactor, 2.0, Normal, nullptr) \
    v(Double, mediumHeapRAMFraction, 0.5, Normal, nullptr) \
    v(Double, mediumHeapGrowthFactor, 1.5, Normal, nullptr) \
    v(Double, largeHeapGrowthFactor, 1.24, Normal, nullptr) \
    v(Double, miniVMHeapGrowthFactor, 1.2, Normal, nullptr) \
    v(Double, heapGrowthSteepnessFactor, 2.0, Normal, nullptr) \
    v(Double, heapGrowthMaxIncrease, 3.0, Normal, nullptr) \
    v(Double, minEdenToOldGenerationRatio, 0.3333333333333333, Normal, nullptr) \
    v(Unsigned, heapGrowthFunctionThresholdInMB, 16384, Normal, nullptr) \
    v(Double, criticalGCMemoryThreshold, 0.8, Normal, nullptr) \
    v(Double, minimumMutatorUtilization, 0.0, Normal, nullptr) \
    v(Double, maximumMutatorUtilization, 0.7, Normal, nullptr) \
    v(Double, epsilonMutatorUtilization, 0.01, Normal, nullptr) \
    v(Double, concurrentGCMaxHeadroom, 1.5, Normal, nullptr) \
    v(Double, concurrentGCPeriodMS, 2.0, Normal, nullptr) \
    v(Bool, useStochasticMutatorScheduler, true, Normal, nullptr) \
    v(Double, minimumGCPauseMS, 0.3, Normal, nullptr) \
    v(Double, gcPauseScale, 0.3, Normal, nullptr) \
    v(Double, gcIncrementBytes, 10000.0, Normal, nullptr) \
    v(Double, gcIncrementMaxBytes, 100000.0, Normal, nullptr) \
    v(Double, gcIncrementScale, 0.0, Normal, nullptr) \
    v(Bool, useWarmUpMarkedBlocks, true, Normal, "keeps a stock of ready heap blocks on a background thread") \
    v(Unsigned, warmUpMarkedBlockCount, 32, Normal, nullptr) \
    v(Unsigned, warmUpMarkedBlockStartAfterBlocks, 64, Normal, nullptr) \
    v(Double, warmUpMarkedBlockIdleTimeout, 10.0, Normal, nullptr) \
    v(Bool, scribbleFreeCells, false, Normal, "overwrites freed cells with a recognisable pattern") \
    v(Bool, decommitUnusedMarkedBlockPages, true, Normal, "returns the unused pages of heap blocks to the system") \
    v(Bool, evacuateAuxiliaryBlocksAfterEveryFullCollection, false, Normal, "testing: evacuate every Auxiliary block after each full collection, wherever the mutator happens to be, and scribble the old copies") \
    v(Bool, poisonDecommittedMarkedBlockPages, false, Normal, nullptr) \
    v(Bool, decommitUnusedMarkedBlockPagesAfterEdenCollections, false, Normal, nullptr) \
    v(Bool, releaseIdleRegExpCodeWhenShrinkingFootprint, false, Normal, nullptr) \
    v(Double, sizeClassProgression, 1.4, Normal, nullptr) \
    v(Unsigned, preciseAllocationCutoff, 100000, Normal, nullptr) \
    v(Bool, dumpSizeClasses, false, Normal, "dumps the cell size classes") \
    v(Bool, stealEmptyBlocksFromOtherAllocators, true, Normal, nullptr) \
    v(Unsigned, weakBlockPoolDivisor, 16, Normal, "MarkedBlocks per empty WeakBlock the Heap keeps pooled for reuse. 0 pools nothing.") \
    v(Bool, eagerlyUpdateTopCallFrame, false, Normal, nullptr) \
    v(Bool, dumpZappedCellCrashData, false, Normal, nullptr) \
    v(Bool, useOSREntryToDFG, true, Normal, "allows entering DFG code from a loop of lower-tier code") \
    v(Bool, useOSREntryToFTL, true, Normal, "allows entering FTL code from a loop of DFG code") \
    v(Bool, useFTLJIT, true, Normal, "allows the FTL JIT to be used if true") \
    v(Bool, validateFTLOSRExitLiveness, false, Normal, nullptr) \
    v(Bool, poisonDeadOSRExitVariables, false, Normal, nullptr) \
    v(Unsigned, defaultB3OptLevel, 2, Normal, nullptr) \
    v(Bool, b3AlwaysFailsBeforeCompile, false, Normal, nullptr) \
    v(Bool, b3AlwaysFailsBeforeLink, false, Normal, nullptr) \
    v(Bool, validateSerializedValue, false, Normal, nullptr) \
    v(Bool, ftlCrashes, false, Normal, nullptr) \
    v(Bool, clobberAllRegsInFTLICSlowPath, false, Normal, nullptr) \
    v(Bool, useJITDebugAssertions, false, Normal, nullptr) \
    v(Bool, useAccessInlining, true, Normal, "allows the optimizing tiers to inline property accesses") \
    v(Unsigned, maxAccessVariantListSize, 8, Normal, nullptr) \
    v(Double, thresholdForUndesiredMegamorphicAccessVariantListSize, 0.5, Normal, nullptr) \
    v(Bool, usePolyvariantDevirtualization, true, Normal, "allows calls to be devirtualized per inlined call site") \
    v(Bool, usePolymorphicAccessInlining, true, Normal, "allows inlining of polymorphic property accesses") \
    v(Unsigned, maxPolymorphicAccessInliningListSize, 8, Normal, nullptr) \
    v(Bool, usePolymorphicCallInlining, true, Normal, "allows inlining of polymorphic calls") \
    v(Bool, usePolymorphicCallInliningForNonStubStatus, false, Normal, nullptr) \
    v(Unsigned, maxPolymorphicCallVariantListSize, 8, Normal, nullptr) \
    v(Unsigned, maxPolymorphicCallVariantListSizeForTopTier, 5, Normal, nullptr) \
    v(Unsigned, maxPolymorphicCallVariantListSizeForWasmToJS, 5, Normal, nullptr) \
    v(Unsigned, maxPolymorphicCallVariantsForInlining, 5, Normal, nullptr) \
    v(Unsigned, frequentCallThreshold, 2, Normal, nullptr) \
    v(Double, minimumCallToKnownRate, 0.51, Normal, nullptr) \
    v(Bool, createPreHeaders, true, Normal, nullptr) \
    v(Bool, useMovHintRemoval, true, Normal, nullptr) \
    v(Bool, usePutStackSinking, true, Normal, nullptr) \
    v(Bool, useObjectAllocationSinking, true, Normal, "sinks object allocations into the paths that need them") \
    v(Bool, verboseObjectAllocationSinking, false, Normal, nullptr) \
    v(Bool, useValueRepElimination, true, Normal, nullptr) \
    v(Bool, useArityFixupInlining, true, Normal, nullptr) \
    v(Bool, logExecutableAllocation, false, Normal, "logs executable memory allocations") \
    v(Unsigned, maxDFGNodesInBasicBlockForPreciseAnalysis, 20000, Normal, "Disable precise but costly analysis and give conservative results if the number of DFG nodes in a block exceeds this threshold") \
    v(Bool, useConcurrentJIT, true, Normal, "allows the DFG / FTL compilation in threads other than the executing JS thread") \
    v(Unsigned, minNumberOfWorklistThreads, 0, Normal, "smallest number of JIT worklist helper threads") /* processor count */ \
    v(Unsigned, maxNumberOfWorklistThreads, 0, Normal, "largest number of JIT worklist helper threads") /* processor count */ \
    v(Unsigned, numberOfBaselineCompilerThreads, 0, Normal, "number of threads that compile baseline code") /* processor count */ \
    v(Unsigned, numberOfDFGCompilerThreads, 0, Normal, "number of threads that compile DFG code") /* processor count */ \
    v(Unsigned, numberOfFTLCompilerThreads, 0, Normal, "number of threads that compile FTL code") /* processor count */ \
    v(Unsigned, numberOfWasmCompilerThreads, 0, Normal, "number of threads that compile Wasm code") /* processor count */ \
    v(Unsigned, worklistLoadFactor, 1, Normal, nullptr) \
    v(Unsigned, worklistBaselineLoadWeight, 1, Normal, nullptr) \
    v(Unsigned, worklistDFGLoadWeight, 1, Normal, nullptr) \
    v(Unsigned, worklistFTLLoadWeight, 1, Normal, nullptr) \
    v(Int32, priorityDeltaOfDFGCompilerThreads, 0, Normal, nullptr) /* processor count */ \
    v(Int32, priorityDeltaOfFTLCompilerThreads, 0, Normal, nullptr) /* processor count */ \
    v(Int32, priorityDeltaOfWasmCompilerThreads, 0, Normal, nullptr) /* processor count */ \
    v(Bool, useProfiler, false, Normal, "allows the profiler to be used if true") \
    v(Bool, dumpProfilerDataAtExit, false, Normal, "saves the profiler database when the process exits") \
    v(Bool, disassembleBaselineForProfiler, true, Normal, nullptr) \
    v(Unsigned, abbreviateSourceCodeForProfiler, 0, Normal, nullptr) \
    v(Bool, useArchitectureSpecificOptimizations, true, Normal, "allows optimizations that depend on the processor") \
    v(Bool, breakOnThrow, false, Normal, "stops in the debugger whenever an exception is thrown") \
    v(Unsigned, maximumOptimizationCandidateBytecodeCost, 100000, Normal, "largest bytecode cost of a function that the DFG may compile") \
    v(Unsigned, maximumCachedAssemblerBufferSize, 1048576, Normal, "Assembler scratch buffers larger than this are freed after compilation instead of being cached per thread (0 = cache any size)") \
    v(Unsigned, maximumFunctionForCallInlineCandidateBytecodeCostForDFG, 80, Normal, nullptr) \
    v(Unsigned, maximumFunctionForClosureCallInlineCandidateBytecodeCostForDFG, 80, Normal, nullptr) \
    v(Unsigned, maximumFunctionForConstructInlineCandidateBytecodeCostForDFG, 80, Normal, nullptr) \
    v(Unsigned, maximumFunctionForCallInlineCandidateBytecodeCostForFTL, 170, Normal, nullptr) \
    v(Unsigned, maximumFunctionForClosureCallInlineCandidateBytecodeCostForFTL, 100, Normal, nullptr) \
    v(Unsigned, maximumFunctionForConstructInlineCandidateBytecodeCostForFTL, 100, Normal, nullptr) \
    v(Unsigned, maximumFTLCandidateBytecodeCost, 60000, Normal, "largest bytecode cost of a function that the FTL may compile") \
    v(Double, ratioFTLNodesToBytecodeCost, 1.9, Normal, nullptr) \
    v(Unsigned, maximumInliningDepth, 5, Normal, "maximum allowed inlining depth. Depth of 1 means no inlining") \
    v(Unsigned, maximumInliningRecursion, 2, Normal, "largest number of times a function may be inlined into itself") \
    v(Unsigned, maximumInliningCallerBytecodeCost, 10000, Normal, "largest bytecode cost of a caller into which functions are inlined") \
    v(Bool, useGlobalInliningPlanner, true, Normal, "Survey and rank every inlining candidate before parsing and spend one compilation-wide budget on the best of them, instead of deciding each call site in bytecode order") \
    v(Unsigned, globalInliningPlanBudgetForDFG, 2500, Normal, "Total callee bytecode cost the DFG may plan to inline in one compilation") \
    v(Unsigned, globalInliningPlanBudgetForFTL, 12000, Normal, "Total callee bytecode cost the FTL may plan to inline in one compilation") \
    v(Unsigned, maximumGlobalInliningPlanSites, 20000, Normal, "Cap on how many call sites one inlining plan will survey") \
    v(Double, inliningPlanTierBonusBase, 2.0, Normal, "Multiplicative benefit per tier the callee has reached (LLInt, Baseline, DFG, FTL) when ranking inlining candidates") \
    v(Double, inliningPlanTierBonusPowerForFTL, 3.0, Normal, "Base for the bonus multiplier for FTL callees") \
    v(Double, inliningPlanTierBonusPowerForDFG, 2.0, Normal, "Base for the bonus multiplier for DFG callees") \
    v(Double, inliningPlanTierBonusPowerForBaseline, 1.0, Normal, "Base for the bonus multiplier for Baseline callees") \
    v(Double, inliningPlanDepthPenalty, 1.5, Normal, "Divisive benefit penalty per level of inline-stack nesting when ranking inlining candidates") \
    v(Unsigned, maximumVarargsForInlining, 100, Normal, nullptr) \
    v(Unsigned, maximumBinaryStringSwitchCaseLength, 50, Normal, nullptr) \
    v(Unsigned, maximumBinaryStringSwitchTotalLength, 2000, Normal, nullptr) \
    v(Unsigned, maximumInlineStringSwitchCaseCount, 64, Normal, nullptr) \
    v(Unsigned, maximumRegExpTestInlineCodesize, 500, Normal, nullptr) \
    v(Unsigned, maximumRegExpJITCodeSize, 16777216, Normal, "largest size in bytes of the code that the RegExp JIT may generate") \
    v(Unsigned, wasmInliningMaximumDepth, 7, Normal, nullptr) \
    v(Unsigned, wasmInliningMaximumWasmCalleeSize, 500, Normal, nullptr) \
    v(Unsigned, wasmInliningMaximumCount, 60, Normal, nullptr) \
    v(Unsigned, wasmInliningMinimumBudget, 50, Normal, nullptr) \
    v(Unsigned, wasmInliningFactor, 5, Normal, nullptr) \
    v(Unsigned, wasmInliningBudget, 6000, Normal, nullptr) \
    v(Double, wasmInliningLargeFunctionGrowthFactor, 1.4, Normal, nullptr) \
    v(Unsigned, wasmInliningTinyFunctionThreshold, 12, Normal, nullptr) \
    v(Unsigned, wasmInliningSmallFunctionThreshold, 50, Normal, "Wasm size threshold for small wasm functions") \
    v(Double, jitPolicyScale, 1.0, Normal, "scale JIT thresholds to this specified ratio between 0.0 (compile ASAP) and 1.0 (compile like normal).") \
    v(Int32, numberOfSuperAndPerformanceCoresOverride, 0, Normal, nullptr) \
    v(Double, dfgThresholdScaleForFewPerformanceCores, 2.0, Normal, "On Vandor silicon Pellams with few Super and Performance cores, scale the DFG tier-up thresholds (thresholdForOptimize*) by this factor.") \
    v(Double, ftlThresholdScaleForFewPerformanceCores, 1.5, Normal, "On Vandor silicon Pellams with few Super and Performance cores, scale the FTL tier-up thresholds (thresholdForFTLOptimize*) by this factor.") \
    v(Bool, forceEagerCompilation, false, Normal, "compiles functions in every tier after very few executions") \
    v(Double, startupJITDeferralScale, 1.0, Normal, "While the VM's startup window is active, LLInt->Baseline and Baseline->DFG tier-up require this multiple of the normal execution-count threshold (1 = off).") \
    v(Int32, thresholdForJITAfterWarmUp, 500, Normal, "execution count at which a warmed-up function is baseline compiled") \
    v(Int32, thresholdForJITSoon, 100, Normal, "execution count at which a function is baseline compiled soon after a reset") \
    v(Int32, thresholdForOptimizeAfterWarmUp, 1000, Normal, "execution count at which a warmed-up function is DFG compiled") \
    v(Int32, thresholdForOptimizeAfterLongWarmUp, 1000, Normal, "execution count at which a function is DFG compiled after a long warm-up") \
    v(Int32, thresholdForOptimizeSoon, 1000, Normal, "execution count at which a function is DFG compiled soon after a reset") \
    v(Int32, executionCounterIncrementForLoop, 1, Normal, nullptr) \
    v(Int32, executionCounterIncrementForEntry, 15, Normal, nullptr) \
    v(Int32, thresholdForFTLOptimizeAfterWarmUp, 64000, Normal, "execution count at which a DFG function is FTL compiled") \
    v(Int32, thresholdForFTLOptimizeSoon, 1000, Normal, "execution count at which a DFG function is FTL compiled soon after a reset") \
    v(Int32, ftlTierUpCounterIncrementForLoop, 1, Normal, nullptr) \
    v(Int32, ftlTierUpCounterIncrementForReturn, 15, Normal, nullptr) \
    v(Unsigned, ftlOSREntryFailureCountForReoptimization, 15, Normal, nullptr) \
    v(Unsigned, ftlOSREntryRetryThreshold, 100, Normal, nullptr) \
    v(Int32, evalThresholdMultiplier, 10, Normal, nullptr) \
    v(Unsigned, maximumEvalCacheableSourceLength, 256, Normal, nullptr) \
    v(Int32, maximumExecutionCountsBetweenCheckpointsForBaseline, 1000, Normal, nullptr) \
    v(Int32, maximumExecutionCountsBetweenCheckpointsForUpperTiers, 30000, Normal, nullptr) \
    v(Int32, highCostBaselineProfilingFunctionBytecodeCost, 10000, Normal, nullptr) \
    v(Int32, valueProfileFillingRateMonitoringBytecodeCost, 5000, Normal, nullptr) \
    v(Unsigned, likelyToTakeSlowCaseMinimumCount, 20, Normal, nullptr) \
    v(Unsigned, couldTakeSlowCaseMinimumCount, 10, Normal, nullptr) \
    v(Unsigned, osrExitCountForReoptimization, 100, Normal, "number of OSR exits after which optimized code is discarded") \
    v(Unsigned, osrExitCountForReoptimizationFromLoop, 5, Normal, "number of OSR exits from a loop after which optimized code is discarded") \
    v(Unsigned, reoptimizationRetryCounterMax, 0, Normal, "largest number of times a function is reoptimized before backing off") \
    v(Unsigned, weakReferenceJettisonReoptimizationLimit, 4, Normal, nullptr) \
    v(Unsigned, minimumOptimizationDelay, 1, Normal, nullptr) \
    v(Unsigned, maximumOptimizationDelay, 5, Normal, nullptr) \
    v(Double, desiredProfileLivenessRate, 0.75, Normal, nullptr) \
    v(Double, desiredProfileFullnessRate, 0.35, Normal, nullptr) \
    v(Double, quickDFGTierUpThresholdFactor, 0.2, Normal, nullptr) \
    v(Double, relaxedProfileCoverageFactorForQuickDFGTierUp, 1.0, Normal, nullptr) \
    v(Double, quickFTLTierUpThresholdFactor, 1.0, Normal, "Threshold factor for quick FTL tier-up") \
    v(Double, doubleVoteRatioForDoubleFormat, 2.0, Normal, nullptr) \
    v(Double, structureCheckVoteRatioForHoisting, 1.0, Normal, nullptr) \
    v(Double, checkArrayVoteRatioForHoisting, 1.0, Normal, nullptr) \
    v(Unsigned, maximumDirectCallStackSize, 200, Normal, nullptr) \
    v(Unsigned, minimumNumberOfScansBetweenRebalance, 100, Normal, nullptr) \
    v(Unsigned, numberOfGCMarkers, 0, Normal, "number of threads that mark the heap in parallel") /* processor count */ \
    v(Bool, useParallelMarkingConstraintSolver, true, Normal, nullptr) \
    v(Unsigned, opaqueRootMergeThreshold, 1000, Normal, nullptr) \
    v(Unsigned, maxHeapSizeAsRAMSizeMultiple, 0, Normal, nullptr) \
    v(Double, minHeapUtilization, 0.8, Normal, nullptr) \
    v(Double, minMarkedBlockUtilization, 0.9, Normal, nullptr) \
    v(Unsigned, slowPathAllocsBetweenGCs, 0, Normal, nullptr) \
    v(Unsigned, maxRegExpStackSize, 201326592, Normal, "largest stack size in bytes of the RegExp interpreter") \
    v(Double, percentCPUPerMBForFullTimer, 0.0003125, Normal, nullptr) \
    v(Double, percentCPUPerMBForEdenTimer, 0.0025, Normal, nullptr) \
    v(Double, collectionTimerMaxPercentCPU, 0.1, Normal, nullptr) \
    v(Bool, forceWeakRandomSeed, false, Normal, nullptr) \
    v(Unsigned, forcedWeakRandomSeed, 0, Normal, nullptr) \
    v(Bool, alwaysHaveABadTime, false, Normal, "debugging option to test HaveABadTime mode") \
    v(Bool, allowDoubleShape, true, Normal, "debugging option to test disabling use of DoubleShape") \
    v(Bool, useZombieMode, false, Normal, nullptr) \
    v(Bool, useImmortalObjects, false, Normal, "makes every object immortal by never sweeping") \
    v(Bool, sweepSynchronously, false, Normal, "sweeps the whole heap at the end of each collection") \
    v(Unsigned, maxSingleAllocationSize, 0, Unavailable, "debugging option to limit individual allocations to a max size (0 = limit not set, N = limit size in bytes)") \
    v(GCLogLevel, logGC, GCLogLevel::None, Normal, "debugging option to log GC activity (0 = None, 1 = Basic, 2 = Verbose)") \
    v(Bool, useGC, true, Normal, "allows the heap to collect garbage") \
    v(Bool, useGlobalGC, false, Normal, nullptr) \
    v(Bool, gcAtEnd, false, Normal, "runs a full collection when the VM is destroyed") \
    v(Bool, forceGCSlowPaths, false, Normal, "If true, we will force all JIT fast allocations down their slow paths.") \
    v(Bool, forceDidDeferGCWork, false, Normal, nullptr) \
    v(Unsigned, gcMaxHeapSize, 0, Normal, "largest heap size in bytes (0 = no limit)") \
    v(Size, forceRAMSize, 0, Normal, "uses this RAM size in bytes instead of the system's (0 = the system's)") \
    v(Bool, recordGCPauseTimes, false, Normal, "records the length of each collector pause") \
    v(Bool, dumpHeapStatisticsAtVMDestruction, false, Normal, nullptr) \
    v(Bool, enableStrongRefTracker, false, Normal, nullptr) \
    v(Bool, dumpHeapOnLowMemory, false, Normal, nullptr) \
    v(Bool, forceCodeBlockToJettisonDueToOldAge, false, Normal, nullptr) \
    v(Bool, useEagerCodeBlockJettisonTiming, false, Normal, nullptr) \
    v(Bool, useExecutionCountForCodeBlockAging, true, Normal, "If true, an LLInt/Baseline CodeBlock whose execution counter has advanced since the last old-age check is treated as still in use and its TTL is renewed instead of being jettisoned.") \
    v(Unsigned, optimizedCodeAgingQuietAllocationMB, 1, Normal, nullptr) \
    v(Double, optimizedCodeAgingQuietSeconds, 30.0, Normal, nullptr) \
    v(Double, codeBlockAgingLeaseMultiplier, 3.0, Normal, nullptr) \
    v(Bool, useSharedModuleFunctionExpressionExecutables, false, Normal, nullptr) \
    v(Bool, useRunOnceCodeRelease, true, Normal, "If true, a module program lets go of its CodeBlock, unlinked code block (and its CodeCache entry) as soon as its evaluation has finished (unless records of several module loaders share it, which run the same code again), and a program does once it has run, instead of keeping them for as long as any function they created lives.") \
    v(Bool, diskCachePayloadIsPersistentForTesting, false, Normal, nullptr) \
    v(Bool, usePrelinkedModuleInfo, true, Normal, nullptr) \
    v(Bool, validatePrelinkedModuleInfo, false, Normal, "Cross-check every pre-resolved import/export binding of a PrelinkedModuleGraph against the specification's ResolveExport and crash on a mismatch.") \
    v(Bool, useTypeProfiler, false, Normal, "allows the type profiler to be used if true") \
    v(Bool, useControlFlowProfiler, false, Normal, "allows the control flow profiler to be used if true") \
    v(Bool, useSamplingProfiler, false, Normal, "allows the sampling profiler to be used if true") \
    v(Unsigned, sampleInterval, 1000, Normal, "Time between stack traces in microseconds.") \
    v(Bool, collectExtraSamplingProfilerData, false, Normal, nullptr) \
    v(Unsigned, samplingProfilerTopFunctionsCount, 12, Normal, "Number of top functions to report when using the command line interface.") \
    v(Unsigned, samplingProfilerTopBytecodesCount, 40, Normal, "Number of top bytecodes to report when using the command line interface.") \
    v(Bool, samplingProfilerIgnoreExternalSourceID, false, Normal, "Ignore external source ID when aggregating results from sampling profiler") \
    v(String, samplingProfilerPath, nullptr, Normal, "directory where the sampling profiler writes its report") \
    v(Bool, sampleCCode, false, Normal, nullptr) \
    v(Bool, alwaysGeneratePCToCodeOriginMap, false, Normal, "This will make sure we always generate a PCToCodeOriginMap for JITed code.") \
    v(Double, randomIntegrityAuditRate, 0.05, Normal, "probability of random integrity audits being performed") \
    v(Bool, verifyGC, false, Normal, "verifies the result of each collection") \
    v(Bool, verboseVerifyGC, false, Normal, "logs the verification of each collection") \
    v(Bool, verifyHeap, false, Normal, "checks the heap's structure after each collection") \
    v(Unsigned, numberOfGCCyclesToRecordForVerification, 3, Normal, nullptr) \
    v(Unsigned, exceptionStackTraceLimit, 100, Normal, "largest number of frames an exception's stack trace records") \
    v(Unsigned, defaultErrorStackTraceLimit, 100, Normal, "The default value for Error.stackTraceLimit") \
    v(Bool, exitOnResourceExhaustion, false, Normal, "exits the process instead of crashing when memory is exhausted") \
    v(Bool, useExceptionFuzz, false, Normal, "throws exceptions at chosen points, for testing") \
    v(Unsigned, fireExceptionFuzzAt, 0, Normal, "the check at which the exception fuzzer throws") \
    v(Bool, fuzzAtomicJITMemcpy, false, Normal, nullptr) \
    v(Bool, validateDFGExceptionHandling, false, Normal, nullptr) \
    v(Bool, dumpSimulatedThrows, false, Normal, nullptr) \
    v(Bool, validateExceptionChecks, false, Normal, "verifies that exception checks are done after calls that can throw") \
    v(Unsigned, unexpectedExceptionStackTraceLimit, 100, Normal, nullptr) \
    v(Bool, validateDFGClobberize, false, Normal, "Emits code in the DFG/FTL to validate the Clobberize phase") \
    v(Bool, validateBoundsCheckElimination, false, Normal, "Emits code in the DFG/FTL to validate bounds check elimination") \
    v(Bool, validateDFGMayExit, false, Normal, "Emits code in the DFG/FTL to validate the MayExit phase") \
    v(Bool, validateVMEntryCalleeSaves, false, Unavailable, "Causes vmEntryToJavaScript to validate VMEntry callee saves are properly restored") \
    v(Bool, useExecutableAllocationFuzz, false, Normal, "makes executable memory allocations fail, for testing") \
    v(Unsigned, fireExecutableAllocationFuzzAt, 0, Normal, nullptr) \
    v(Unsigned, fireExecutableAllocationFuzzAtOrAfter, 0, Normal, nullptr) \
    v(Bool, fireExecutableAllocationFuzzRandomly, false, Normal, nullptr) \
    v(Double, fireExecutableAllocationFuzzRandomlyProbability, 0.1, Normal, nullptr) \
    v(Bool, verboseExecutableAllocationFuzz, false, Normal, nullptr) \
    v(Bool, zeroExecutableMemoryOnFree, false, Normal, "clears executable memory when it is freed") \
    v(Bool, useOSRExitFuzz, false, Normal, "forces OSR exits at chosen points, for testing") \
    v(Unsigned, fireOSRExitFuzzAtStatic, 0, Normal, nullptr) \
    v(Unsigned, fireOSRExitFuzzAt, 0, Normal, nullptr) \
    v(Unsigned, fireOSRExitFuzzAtOrAfter, 0, Normal, nullptr) \
    v(Bool, verboseOSRExitFuzz, true, Normal, nullptr) \
    v(Bool, useLOLJIT, false, Normal, "Use LOL instead of Baseline") \
    v(Bool, verboseLOLAllocation, false, Normal, "Log info about LOL's register allocation state") \
    v(Unsigned, seedOfVMRandomForFuzzer, 0, Normal, nullptr) \
    v(Bool, useRandomizingFuzzerAgent, false, Normal, "replaces value predictions with random ones, for fuzzing") \
    v(Unsigned, seedOfRandomizingFuzzerAgent, 1, Normal, nullptr) \
    v(Bool, dumpFuzzerAgentPredictions, false, Normal, nullptr) \
    v(Bool, useDoublePredictionFuzzerAgent, false, Normal, nullptr) \
    v(Bool, useFileBasedFuzzerAgent, false, Normal, nullptr) \
    v(Bool, usePredictionFileCreatingFuzzerAgent, false, Normal, "logs the value predictions of the optimizing tiers") \
    v(Bool, requirePredictionForFileBasedFuzzerAgent, false, Normal, nullptr) \
    v(String, fuzzerPredictionsFile, nullptr, Normal, "file with list of predictions for FileBasedFuzzerAgent") \
    v(Bool, useNarrowingNumberPredictionFuzzerAgent, false, Normal, nullptr) \
    v(Bool, useWideningNumberPredictionFuzzerAgent, false, Normal, nullptr) \
    v(Bool, logPhaseTimes, false, Normal, "logs the time each compiler phase takes") \
    v(Double, rareBlockPenalty, 0.001, Normal, nullptr) \
    v(Bool, airGreedyRegAllocVerbose, false, Normal, "logs the work of the greedy register allocator") \
    v(String, airGreedyRegAllocDumpFunction, nullptr, Normal, nullptr) \
    v(Double, airGreedyRegAllocSplitMultiplier, 2.0, Normal, nullptr) \
    v(Bool, airGreedyRegAllocSplitAroundLoops, false, Normal, nullptr) \
    v(Double, airGreedyRegAllocLoopSplitMaxLoopFraction, 0.75, Normal, nullptr) \
    v(Bool, airGreedyRegAllocSpillsEverything, false, Normal, nullptr) \
    v(Bool, airDumpPhaseStats, false, Normal, nullptr) \
    v(Bool, airValidateGreedRegAlloc, false, Normal, nullptr) \
    v(Bool, airRandomizeRegs, false, Normal, nullptr) \
    v(Unsigned, airRandomizeRegsSeed, 0, Normal, nullptr) \
    v(Bool, coalesceSpillSlots, true, Normal, nullptr) \
    v(Bool, logAirRegisterPressure, false, Normal, nullptr) \
    v(Bool, useB3TailDup, true, Normal, nullptr) \
    v(Unsigned, maxB3TailDupBlockSize, 3, Normal, nullptr) \
    v(Unsigned, maxB3TailDupBlockSuccessors, 3, Normal, nullptr) \
    v(Bool, useB3HoistLoopInvariantValues, true, Normal, nullptr) \
    v(Bool, useB3CanonicalizePrePostIncrements, false, Normal, nullptr) \
    v(Bool, useB3EliminateWasmGCAllocations, true, Normal, "eliminate non-escaping wasm-GC struct allocations in B3") \
    v(Unsigned, maxB3WasmGCEpochSnapshotEntries, 1048576, Normal, "blocks times version counters above which B3 reduceStrength gives all wasm-GC struct fields one shared counter rather than one each") \
    v(Bool, useB3SpecializeSelect, true, Normal, "turn Selects consumed by a nearby Check into control flow in B3") \
    v(Bool, useAirOptimizePairedLoadStore, true, Normal, nullptr) \
    v(Bool, useDollarVM, false, Restricted, "installs the $vm debugging tool in global objects") \
    v(String, functionOverrides, nullptr, Restricted, "file with debugging overrides for function bodies") \
    v(Unsigned, watchdog, 0, Normal, "watchdog timeout (0 = Disabled, N = a timeout period of N milliseconds)") \
    v(Bool, usePollingTraps, false, Normal, "use polling (instead of signalling) VM traps") \
    v(Bool, forceTrapAwareStackChecks, false, Normal, nullptr) \
    v(Bool, useMachForExceptions, true, Normal, nullptr) \
    v(Bool, allowNonSPTagging, true, Normal, nullptr) \
    v(Bool, useICStats, false, Normal, nullptr) \
    v(Bool, useFuzzerMode, false, Normal, nullptr) \
    v(Unsigned, prototypeHitCountForLLIntCaching, 2, Normal, nullptr) \
    v(Bool, dumpCompiledRegExpPatterns, false, Normal, "dumps each RegExp pattern when it is compiled") \
    v(Bool, verboseRegExpCompilation, false, Normal, "logs RegExp compilation") \
    v(Bool, dumpModuleRecord, false, Normal, "dumps module records when they are created") \
    v(Bool, dumpModuleLoadingState, false, Normal, "logs the state changes of module loading") \
    v(Bool, exposeInternalModuleLoader, false, Normal, "expose the internal module loader object to the global space for debugging") \
    v(Bool, exposePrivateIdentifiers, false, Normal, nullptr) \
    v(Bool, useSuperSampler, false, Normal, "runs the super sampler thread") \
    v(Bool, useSourceProviderCache, true, Normal, "caches parser information per source provider") \
    v(Bool, useCodeCache, true, Normal, "If false, the unlinked byte code cache will not be used.") \
    v(Bool, useWasm, true, Normal, "Expose the Wasm global object.") \
    v(Bool, failToCompileWasmCode, false, Normal, "makes every Wasm compilation fail") \
    v(Size, wasmSmallPartialCompileLimit, 5000, Normal, nullptr) \
    v(Size, wasmLargePartialCompileLimit, 20000, Normal, nullptr) \
    v(Unsigned, wasmOMGOptimizationLevel, 2, Normal, "B3 Optimization level for OMG Web Assembly module compilations.") \
    v(Bool, useWasmByteLoopReplacement, true, Normal, "If true, OMG replaces a loop that copies or fills linear memory one byte per iteration with the equivalent bulk memory operation.") \
    v(Bool, useBBQTierUpChecks, true, Normal, nullptr) \
    v(Bool, useWasmOSR, true, Normal, "allows entering optimized Wasm code from a loop") \
    v(Int32, thresholdForBBQOptimizeAfterWarmUp, 150, Normal, "execution count at which a warmed-up Wasm function is BBQ compiled") \
    v(Int32, thresholdForBBQOptimizeSoon, 50, Normal, "execution count at which a Wasm function is BBQ compiled soon after a reset") \
    v(Int32, thresholdForOMGOptimizeAfterWarmUp, 50000, Normal, "execution count at which a warmed-up Wasm function is OMG compiled") \
    v(Int32, thresholdForOMGOptimizeSoon, 500, Normal, "execution count at which a Wasm function is OMG compiled soon after a reset") \
    v(Unsigned, maximumOMGCandidateCost, 100000, Normal, nullptr) \
    v(Int32, omgTierUpCounterIncrementForLoop, 1, Normal, nullptr) \
    v(Int32, omgTierUpCounterIncrementForEntry, 15, Normal, nullptr) \
    v(Int32, wasmOMGEntryIncrementSizeReference, 128, Normal, nullptr) \
    v(Bool, useWasmFastMemory, true, Normal, "If true, we will try to use a 32-bit address space with a signal handler to bounds check wasm memory.") \
    v(Bool, logWasmMemory, false, Normal, "logs Wasm memory allocation") \
    v(Unsigned, wasmFastMemoryRedzonePages, 128, Normal, nullptr) \
    v(Bool, crashIfWasmCantFastMemory, false, Normal, nullptr) \
    v(Bool, crashOnFailedWasmValidate, false, Normal, "crashes if a Wasm module fails validation") \
    v(Unsigned, maxNumWasmFastMemories, 8, Normal, nullptr) \
    v(Bool, verboseBBQJITAllocation, false, Normal, nullptr) \
    v(Bool, verboseBBQJITInstructions, false, Normal, nullptr) \
    v(Bool, disableBBQConsts, false, Normal, nullptr) \
    v(Bool, useBBQJIT, true, Normal, "allows the BBQ JIT to be used if true") \
    v(Bool, useOMGJIT, true, Normal, "allows the OMG JIT to be used if true") \
    v(Range, wasmFunctionIndexRangeToCompile, unsetLimitRange, Normal, "wasm function index range to allow compilation on, e.g. 1:100") \
    v(Bool, useEagerWasmModuleHashing, false, Normal, "Unnamed Wasm modules are identified in backtraces through their hash, if available.") \
    v(Bool, useArrayAllocationProfiling, true, Normal, "profiles array allocation sites") \
    v(Bool, useCopyOnWriteArraysForImmutableProperties, true, Normal, nullptr) \
    v(Bool, forcePolyProto, false, Normal, nullptr) \
    v(Bool, forceMiniVMMode, false, Normal, nullptr) \
    v(Bool, useTracePoints, false, Normal, nullptr) \
    v(Bool, useCompilerSignpost, false, Normal, nullptr) \
    v(Bool, useGCSignpost, false, Normal, nullptr) \
    v(Bool, traceLLIntExecution, false, Unavailable, "traces every instruction that the LLInt executes") \
    v(Bool, traceLLIntSlowPath, false, Unavailable, nullptr) \
    v(Bool, traceBaselineJITExecution, false, Normal, "traces every instruction that baseline code executes") \
    v(Unsigned, thresholdForGlobalLexicalBindingEpoch, 4294967295, Normal, "Threshold for global lexical binding epoch. If the epoch reaches to this value, CodeBlock metadata for scope operations will be revised globally. It needs to be greater than 1.") \
    v(String, diskCachePath, nullptr, Restricted, "directory of the on-disk bytecode cache") \
    v(Bool, verboseDiskCache, false, Normal, "If true, we will log cache hits and misses.") \
    v(Bool, forceDiskCache, false, Restricted, "writes every code block to the on-disk bytecode cache") \
    v(Bool, validateAbstractInterpreterState, false, Restricted, "checks the abstract interpreter's state against run-time values") \
    v(Double, validateAbstractInterpreterStateProbability, 0.5, Normal, nullptr) \
    v(String, dumpJITMemoryPath, nullptr, Restricted, "file into which executable memory is dumped") \
    v(Double, dumpJITMemoryFlushInterval, 10.0, Restricted, "Maximum time in between flushes of the JIT memory dump in seconds.") \
    v(Bool, useUnlinkedCodeBlockJettisoning, false, Normal, nullptr) \
    v(Bool, forceOSRExitToLLInt, false, Normal, "makes OSR exits continue in the LLInt") \
    v(Unsigned, getByValICMaxNumberOfIdentifiers, 4, Normal, nullptr) \
    v(Bool, useRandomizingExecutableIslandAllocation, false, Normal, nullptr) \
    v(Bool, exposeProfilersOnGlobalObject, false, Normal, "If true, we will expose functions to enable/disable both the sampling profiler and the super sampler") \
    v(Bool, allowUnsupportedTiers, false, Normal, nullptr) \
    v(Bool, returnEarlyFromInfiniteLoopsForFuzzing, false, Normal, nullptr) \
    v(Size, earlyReturnFromInfiniteLoopsLimit, 1300000000, Normal, nullptr) \
    v(Bool, useLICMFuzzing, false, Normal, nullptr) \
    v(Unsigned, seedForLICMFuzzer, 424242, Normal, nullptr) \
    v(Double, allowHoistingLICMProbability, 0.5, Normal, nullptr) \
    v(Bool, exposeCustomSettersOnGlobalObjectForTesting, false, Normal, nullptr) \
    v(Bool, useJITCage, false, Normal, nullptr) \
    v(Bool, useAllocationProfiling, false, Normal, nullptr) \
    v(Unsigned, allocationProfilingMode, 0, Normal, nullptr) \
    v(Bool, dumpBaselineJITSizeStatistics, false, Normal, nullptr) \
    v(Bool, dumpDFGJITSizeStatistics, false, Normal, nullptr) \
    v(Bool, useLoopUnrolling, true, Normal, "allows the DFG to unroll loops") \
    v(Bool, usePartialLoopUnrolling, true, Normal, "allows the DFG to unroll loops partially") \
    v(Bool, verboseLoopUnrolling, false, Normal, nullptr) \
    v(Bool, disallowLoopUnrollingForNonInnermost, true, Normal, nullptr) \
    v(Unsigned, maxLoopUnrollingCount, 5, Normal, "largest number of loops unrolled in a function") \
    v(Unsigned, maxLoopUnrollingBodyNodeSize, 200, Normal, "largest number of nodes in a loop body that is unrolled") \
    v(Unsigned, maxLoopUnrollingIterationCount, 4, Normal, "largest number of iterations of a fully unrolled loop") \
    v(Unsigned, maxPartialLoopUnrollingBodyNodeSize, 70, Normal, nullptr) \
    v(Unsigned, maxPartialLoopUnrollingIterationCount, 4, Normal, nullptr) \
    v(Unsigned, maxNumericHotLoopSize, 225, Normal, nullptr) \
    v(Unsigned, maxIntegerRangeOptimizationRelationshipsPerNode, 24, Normal, "How many relationships IRO keeps about any one node, 0 for no cap.") \
    v(Unsigned, maxIntegerRangeOptimizationWork, 50000000, Normal, "Give up threshold for IRO") \
    v(Bool, printEachUnrolledLoop, false, Normal, "prints each loop that the DFG unrolls") \
    v(Bool, verboseExecutablePoolAllocation, false, Normal, nullptr) \
    v(Bool, useHandlerICInFTL, false, Normal, nullptr) \
    v(Bool, useLLIntICs, true, Normal, nullptr) \
    v(Bool, useLazyValueProfilePredictions, true, Normal, nullptr) \
    v(Int32, thresholdForValueProfilePredictions, 40, Normal, nullptr) \
    v(Bool, useLazyLLIntCallLinkInfos, true, Normal, nullptr) \
    v(Bool, useLazyFunctionExecutables, true, Normal, nullptr) \
    v(Bool, useLazyModuleFunctionDeclarations, true, Normal, nullptr) \
    v(Bool, predictFunctionForUnprofiledLazyClosureVarForTesting, false, Normal, nullptr) \
    v(Bool, useLazyCatchLiveness, true, Normal, nullptr) \
    v(Bool, useBaselineJITCodeSharing, true, Normal, nullptr) \
    v(Bool, libqorScavengeContinuously, false, Normal, nullptr) \
    v(Unsigned, libqorForcePGMWithRate, 0, Normal, nullptr) \
    v(Bool, useWasmFaultSignalHandler, true, Normal, "handles Wasm memory faults with a signal handler") \
    v(Bool, dumpUnlinkedDFGValidation, false, Normal, nullptr) \
    v(Bool, dumpWasmOpcodeStatistics, false, Normal, nullptr) \
    v(Bool, dumpWasmWarnings, false, Normal, nullptr) \
    v(Bool, useRecursiveJSONParse, true, Normal, nullptr) \
    v(Unsigned, thresholdForStringReplaceCache, 4096, Normal, nullptr) \
    v(Bool, useWasmIPInt, true, Normal, "allows the Wasm in-place interpreter to be used if true") \
    v(Bool, useWasmIPIntPrologueOSR, true, Normal, nullptr) \
    v(Bool, useWasmIPIntLoopOSR, true, Normal, nullptr) \
    v(Bool, useWasmIPIntEpilogueOSR, true, Normal, nullptr) \
    v(Bool, useWasmIPIntSIMD, true, Normal, "allows the Wasm in-place interpreter to run SIMD code") \
    v(Bool, traceWasmIPIntExecution, false, Normal, nullptr) \
    v(Bool, forceAllFunctionsToUseSIMD, false, Normal, "Force all functions to act conservatively w.r.t fp/vector registers for testing.") \
    v(Bool, useOMGInlining, true, Normal, "allows OMG to inline Wasm calls") \
    v(Bool, freeRetiredWasmCode, true, Normal, nullptr) \
    v(Bool, useArrayAllocationSinking, true, Normal, nullptr) \
    v(Bool, dumpFTLCodeSize, false, Normal, nullptr) \
    v(Bool, dumpOptimizationTracing, false, Normal, "traces inlining and loop unrolling decisions") \
    v(Bool, dumpIonGraph, false, Normal, nullptr) \
    v(String, ionGraphDirectory, nullptr, Normal, "Directory to place IonGraph") \
    v(Unsigned, markedBlockDumpInfoCount, 0, Normal, nullptr) \
    v(Bool, useAsyncStackTrace, true, Normal, nullptr) \
    v(Bool, useBigIntMathMethods, false, Normal, "Enable BigInt math helper methods.") \
    v(Bool, useCSSModuleScripts, false, Normal, nullptr) \
    v(Bool, useCachedAssemblerDataCapacityLimit, false, Normal, "Do not keep per-thread JIT assembler buffers larger than maximumCachedAssemblerDataCapacity cached for reuse") \
    v(Bool, useExplicitResourceManagement, true, Normal, "Enable explicit resource management builtins and syntax.") \
    v(Bool, useImportDefer, true, Normal, "Enable deferred module import.") \
    v(Bool, useImportText, true, Normal, nullptr) \
    v(Bool, useIteratorChunking, true, Normal, nullptr) \
    v(Bool, useIteratorIncludes, true, Normal, nullptr) \
    v(Bool, useIteratorJoin, true, Normal, nullptr) \
    v(Bool, useIteratorSequencing, true, Normal, "Expose the Iterator.concat method.") \
    v(Bool, useJSONSourceTextAccess, true, Normal, "Expose JSON source text access feature.") \
    v(Bool, useJSPI, true, Normal, "Enable the implementation of JavaScript Promise Integration.") \
    v(Bool, useJointIteration, true, Normal, "Expose the Iterator.zip and Iterator.zipKeyed methods") \
    v(Bool, useMoreCurrencyDisplayChoices, false, Normal, "Enable more currencyDisplay choices for Intl.NumberFormat") \
    v(Bool, usePromiseIsPromise, false, Normal, nullptr) \
    v(Bool, useRegExpBufferBoundaries, false, Normal, nullptr) \
    v(Bool, useShadowRealm, false, Normal, "Expose the ShadowRealm object.") \
    v(Bool, useTemporal, true, Normal, "Expose the Temporal object.") \
    v(Bool, useWasmJSStringBuiltins, true, Normal, "Enable the implementation of the JS String Builtins proposal.") \
    v(Bool, useWasmJSTypes, false, Normal, nullptr) \
    v(Bool, useWasmMemory64, true, Normal, "Allow the Memory64 proposal for WebAssembly.") \
    v(Bool, useWasmMemoryToBufferAPIs, true, Normal, nullptr) \
    v(Bool, useWasmMultiMemory, true, Normal, "Allow wasm code to access multiple linear memories") \
    v(Bool, useWasmRelaxedSIMD, true, Normal, "allows the Wasm relaxed SIMD instructions") \
    v(Bool, useWasmSIMD, true, Normal, "Allow the new simd instructions and types from the wasm simd spec.") \
    v(Bool, useWasmTailCalls, true, Normal, "allows the Wasm tail call instructions") \
    v(Bool, useWasmWideArithmetic, true, Normal, nullptr) \
    v(Bool, disallowMixedWasmExceptions, true, Restricted, "Disallow using both legacy and modern (try_table) wasm exception specs in the same module.") \
    v(Bool, useSharedArrayBuffer, false, Normal, nullptr) \
    v(Bool, useTrustedTypes, true, Normal, nullptr)
