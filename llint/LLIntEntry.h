#pragma once

// The machine-code routines through which native code enters script
// (LowLevelInterpreter.S), the record each of them keeps below its entry
// frame, and the description of the first frame that a caller prepares.
// All are System V calls that answer the callee's result, or undefined when
// the entry overflowed the stack or an exception was left uncaught (the
// exception is then pending in the VM).

#include "interpreter/CallFrame.h"
#include "runtime/object/JSValue.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class CodeBlock;
class JSCell;
class JSGlobalObject;
class VM;

// Ten words directly below every entry frame.
struct VMEntryRecord {
    VM* vm;
    // Supplied by the caller (0 for program, eval and plain calls); the
    // debugger reads a non-zero word as a flag.
    uint64_t context;
    CallFrame* previousTopCallFrame;
    EntryFrame* previousTopEntryFrame;
    // rbx, r12, r13, r14, r15: written by the throw paths, read by op_catch
    // and the uncaught-exception exit.
    uint64_t calleeSaveBuffer[5];
    uint64_t reserved;
};

// What the caller of vmEntryToJavaScript or vmEntryToNative prepares.
struct EntryFrameDescription {
    CodeBlock* codeBlock;
    JSCell* callee;
    uint32_t argumentCountIncludingThis;
    uint32_t callSiteIndex;
    EncodedJSValue thisValue;
    uint64_t context;
    // Argument slots (this included) to reserve: the larger of the argument
    // count and the callee's parameter count, made odd so that the frame
    // (five header slots and these) has an even number of slots.
    uint32_t paddedArgumentCount;
    // The argumentCountIncludingThis - 1 arguments after this.
    const EncodedJSValue* arguments;
    // Passed to host functions.
    JSGlobalObject* globalObject;
};

inline uint32_t paddedArgumentCountFor(uint32_t argumentCountIncludingThis, uint32_t parameterCount)
{
    return (argumentCountIncludingThis > parameterCount ? argumentCountIncludingThis : parameterCount) | 1;
}

// The record of an entry frame.
inline VMEntryRecord* vmEntryRecord(EntryFrame* entryFrame)
{
    return reinterpret_cast<VMEntryRecord*>(reinterpret_cast<uint8_t*>(entryFrame) - sizeof(VMEntryRecord));
}

// Host functions: (realm, frame) -> result.
using HostFunction = EncodedJSValue (*)(JSGlobalObject*, CallFrame*);

extern "C" {
EncodedJSValue vmEntryToJavaScript(const void* entry, VM*, EntryFrameDescription*);
EncodedJSValue vmEntryToNative(HostFunction, VM*, EntryFrameDescription*);
// Argument count 1 to 7 (this included); arguments after the sixth System V
// argument are passed on the stack, argument 1 first.
EncodedJSValue vmEntryToJavaScriptWith0Arguments(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context);
EncodedJSValue vmEntryToJavaScriptWith1Argument(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context, EncodedJSValue);
EncodedJSValue vmEntryToJavaScriptWith2Arguments(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context, EncodedJSValue, EncodedJSValue);
EncodedJSValue vmEntryToJavaScriptWith3Arguments(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context, EncodedJSValue, EncodedJSValue, EncodedJSValue);
EncodedJSValue vmEntryToJavaScriptWith4Arguments(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context, EncodedJSValue, EncodedJSValue, EncodedJSValue, EncodedJSValue);
EncodedJSValue vmEntryToJavaScriptWith5Arguments(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context, EncodedJSValue, EncodedJSValue, EncodedJSValue, EncodedJSValue, EncodedJSValue);
EncodedJSValue vmEntryToJavaScriptWith6Arguments(const void* entry, VM*, CodeBlock*, JSCell* callee, EncodedJSValue thisValue, uint64_t context, EncodedJSValue, EncodedJSValue, EncodedJSValue, EncodedJSValue, EncodedJSValue, EncodedJSValue);

// Throws the stack-overflow RangeError for an entry whose frame does not
// fit, in the description's global object (the callee's realm when it has
// none).
void throwStackOverflowFromVMEntry(VM*, const EntryFrameDescription*);
}

} // namespace ZVN
