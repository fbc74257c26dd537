// The interpreter's static machine code: the routines through which native
// code enters script (System V calls, result in rax), the uncaught-exception
// exit, the throw trampolines, the wide prefixes, the host-call return value,
// the placeholders that every opcode dispatches to until its handler exists,
// and the trap handlers laid out at the strides of the WebAssembly
// interpreter's tables. LLIntData.cpp fills the opcode maps from these labels.
//
// Register model of the handlers: rbp call frame, r13 instruction base, r8
// program counter (byte offset), r12 metadata table, r14 number tag, r15
// not-cell mask.
//
// An entry routine's stack, from its frame pointer (the entry frame) down:
// the ten-word VMEntryRecord, the native caller's rbx and r12-r15 with one
// word of padding, then the first call frame. Every exit (return, stack
// overflow, uncaught exception) restores the VM's top frames from the record
// and the caller's registers from their save area.

#include "llint/LLIntOffsets.h"

    .intel_syntax noprefix
    .text

#define RECORD(field) (-VMEntryRecord_size + VMEntryRecord_##field)
#define SAVED_RBX (-VMEntry_frameSpaceSize + 8)
#define SAVED_R12 (-VMEntry_frameSpaceSize + 16)
#define SAVED_R13 (-VMEntry_frameSpaceSize + 24)
#define SAVED_R14 (-VMEntry_frameSpaceSize + 32)
#define SAVED_R15 (-VMEntry_frameSpaceSize + 40)

.macro GLOBAL_FUNCTION name
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 4
\name:
.endm

// Opens the entry frame and its record; \vm and \context are registers.
.macro ENTRY_PROLOGUE vm, context
    push rbp
    mov rbp, rsp
    sub rsp, VMEntry_frameSpaceSize
    mov [rbp + SAVED_RBX], rbx
    mov [rbp + SAVED_R12], r12
    mov [rbp + SAVED_R13], r13
    mov [rbp + SAVED_R14], r14
    mov [rbp + SAVED_R15], r15
    mov [rbp + RECORD(vm)], \vm
    mov [rbp + RECORD(context)], \context
    mov rax, [\vm + VM_topCallFrame]
    mov [rbp + RECORD(previousTopCallFrame)], rax
    mov rax, [\vm + VM_topEntryFrame]
    mov [rbp + RECORD(previousTopEntryFrame)], rax
.endm

// With rbp the entry frame and the result in rax: restores the VM's top
// frames (the VM read again from the record) and the caller's registers,
// and returns to the native caller.
.macro ENTRY_EPILOGUE
    mov rsi, [rbp + RECORD(vm)]
    mov rcx, [rbp + RECORD(previousTopCallFrame)]
    mov [rsi + VM_topCallFrame], rcx
    mov rcx, [rbp + RECORD(previousTopEntryFrame)]
    mov [rsi + VM_topEntryFrame], rcx
    mov rbx, [rbp + SAVED_RBX]
    mov r12, [rbp + SAVED_R12]
    mov r13, [rbp + SAVED_R13]
    mov r14, [rbp + SAVED_R14]
    mov r15, [rbp + SAVED_R15]
    mov rsp, rbp
    pop rbp
    ret
.endm

// The VM of a cell (clobbers \cell).
.macro VM_FROM_CELL cell, vm
    test \cell, Cell_preciseAllocationBit
    jz 91f
    mov \vm, [\cell - 8]
    jmp 92f
91:
    and \cell, MarkedBlock_mask
    mov \vm, [\cell + MarkedBlock_vm]
92:
.endm

// The VM of the frame in \frame, through its callee. A boxed native callee
// (a WebAssembly frame) has no instance layout yet to read the VM from: it
// traps.
.macro VM_FROM_FRAME frame, vm, scratch
    mov \scratch, [\frame + CallFrame_callee]
    movabs \vm, 0xfffe000000000007
    and \vm, \scratch
    cmp \vm, 3
    jne 93f
    int3
    ud2
93:
    VM_FROM_CELL \scratch, \vm
.endm

// Builds the first call frame from the description in rdx for the VM in
// rsi, below the record: rax = the frame. Jumps to \overflow when the frame
// would reach the VM's soft stack limit. Clobbers rcx, r9, r10, r11.
.macro BUILD_FRAME_FROM_DESCRIPTION overflow
    mov ecx, [rdx + EntryFrameDescription_paddedArgumentCount]
    mov r11d, [rdx + EntryFrameDescription_argumentCountIncludingThis]
    // A description that reserves fewer slots than it passes would write
    // over the record.
    cmp r11, rcx
    jbe 81f
    int3
    ud2
81:
    lea r10, [rcx + 5]
    shl r10, 3
    lea rax, [rbp - VMEntry_frameSpaceSize]
    sub rax, r10
    jb \overflow
    cmp rax, [rsi + VM_softStackLimit]
    jbe \overflow
    mov rsp, rax
    mov r10, [rdx + EntryFrameDescription_codeBlock]
    mov [rax + CallFrame_codeBlock], r10
    mov r10, [rdx + EntryFrameDescription_callee]
    mov [rax + CallFrame_callee], r10
    mov r10, [rdx + EntryFrameDescription_argumentCountIncludingThis]
    mov [rax + CallFrame_argumentCountIncludingThis], r10
    mov r10, [rdx + EntryFrameDescription_thisValue]
    mov [rax + CallFrame_thisArgument], r10
    // Argument slots past the passed ones hold undefined.
82:
    cmp rcx, r11
    jbe 83f
    dec rcx
    mov qword ptr [rax + CallFrame_thisArgument + rcx * 8], EncodedUndefinedValue
    jmp 82b
83:
    // The passed arguments, last first.
    mov r10, [rdx + EntryFrameDescription_arguments]
84:
    cmp r11, 1
    jbe 85f
    dec r11
    mov r9, [r10 + r11 * 8 - 8]
    mov [rax + CallFrame_thisArgument + r11 * 8], r9
    jmp 84b
85:
    mov [rsi + VM_topCallFrame], rax
    mov [rsi + VM_topEntryFrame], rbp
.endm

// vmEntryToJavaScript(entry address, VM*, EntryFrameDescription*)
GLOBAL_FUNCTION vmEntryToJavaScript
    mov rax, [rdx + EntryFrameDescription_context]
    ENTRY_PROLOGUE rsi, rax
    BUILD_FRAME_FROM_DESCRIPTION .LjsOverflow
    // The call stores the return address into the frame's return-address
    // slot; the callee's prologue pushes the caller frame into the first.
    lea rsp, [rax + CallFrame_codeBlock]
    call rdi
    ENTRY_EPILOGUE
.LjsOverflow:
    mov rdi, rsi
    mov rsi, rdx
    call throwStackOverflowFromVMEntry@PLT
    mov eax, EncodedUndefinedValue
    ENTRY_EPILOGUE
    .size vmEntryToJavaScript, . - vmEntryToJavaScript

// vmEntryToNative(host function, VM*, EntryFrameDescription*): calls the host
// function with (the description's global object, the new frame).
GLOBAL_FUNCTION vmEntryToNative
    mov rax, [rdx + EntryFrameDescription_context]
    ENTRY_PROLOGUE rsi, rax
    BUILD_FRAME_FROM_DESCRIPTION .LnativeOverflow
    mov [rax + CallFrame_callerFrame], rbp
    lea rsp, [rax + CallFrame_codeBlock]
    mov r10, rdi
    mov rdi, [rdx + EntryFrameDescription_globalObject]
    mov rsi, rax
    call r10
    ENTRY_EPILOGUE
.LnativeOverflow:
    mov rdi, rsi
    mov rsi, rdx
    call throwStackOverflowFromVMEntry@PLT
    mov eax, EncodedUndefinedValue
    ENTRY_EPILOGUE
    .size vmEntryToNative, . - vmEntryToNative

// vmEntryToJavaScriptWith<n>Arguments(entry, VM*, code block, callee, this,
// context, argument 1 ... argument n): arguments after the sixth come on the
// stack. The frame is 5 + n + 1 slots rounded up to an even count; the slot
// that rounds it up stays unwritten. Like vmEntryToJavaScript they check the
// soft stack limit, so that deep native-to-script recursion throws instead of
// running into the guard page.
.macro FIXED_ARITY_ENTRY name, count
GLOBAL_FUNCTION \name
    ENTRY_PROLOGUE rsi, r9
    lea rax, [rbp - VMEntry_frameSpaceSize - ((5 + \count + 1 + 1) / 2 * 2) * 8]
    cmp rax, [rsi + VM_softStackLimit]
    jbe .L\name\()Overflow
    mov rsp, rax
    mov [rax + CallFrame_codeBlock], rdx
    mov [rax + CallFrame_callee], rcx
    mov qword ptr [rax + CallFrame_argumentCountIncludingThis], \count + 1
    mov [rax + CallFrame_thisArgument], r8
    .set argumentIndex, 1
    .rept \count
    mov r10, [rbp + 8 + 8 * argumentIndex]
    mov [rax + CallFrame_thisArgument + 8 * argumentIndex], r10
    .set argumentIndex, argumentIndex + 1
    .endr
    mov [rsi + VM_topCallFrame], rax
    mov [rsi + VM_topEntryFrame], rbp
    lea rsp, [rax + CallFrame_codeBlock]
    call rdi
    ENTRY_EPILOGUE
.L\name\()Overflow:
    // A description of the failed entry for the overflow report: its code
    // block and callee, no global object (the callee's realm is used).
    sub rsp, EntryFrameDescription_size
    mov [rsp + EntryFrameDescription_codeBlock], rdx
    mov [rsp + EntryFrameDescription_callee], rcx
    mov qword ptr [rsp + EntryFrameDescription_argumentCountIncludingThis], \count + 1
    mov [rsp + EntryFrameDescription_thisValue], r8
    mov [rsp + EntryFrameDescription_context], r9
    mov dword ptr [rsp + EntryFrameDescription_paddedArgumentCount], (\count + 1) | 1
    mov qword ptr [rsp + EntryFrameDescription_arguments], 0
    mov qword ptr [rsp + EntryFrameDescription_globalObject], 0
    mov rdi, rsi
    mov rsi, rsp
    call throwStackOverflowFromVMEntry@PLT
    mov eax, EncodedUndefinedValue
    ENTRY_EPILOGUE
    .size \name, . - \name
.endm

FIXED_ARITY_ENTRY vmEntryToJavaScriptWith0Arguments, 0
FIXED_ARITY_ENTRY vmEntryToJavaScriptWith1Argument, 1
FIXED_ARITY_ENTRY vmEntryToJavaScriptWith2Arguments, 2
FIXED_ARITY_ENTRY vmEntryToJavaScriptWith3Arguments, 3
FIXED_ARITY_ENTRY vmEntryToJavaScriptWith4Arguments, 4
FIXED_ARITY_ENTRY vmEntryToJavaScriptWith5Arguments, 5
FIXED_ARITY_ENTRY vmEntryToJavaScriptWith6Arguments, 6

// Reached as the VM's machine address for throw when nothing up to the
// innermost entry frame catches; rbp is a frame of that entry. Returns
// undefined from the entry routine; the exception stays pending.
GLOBAL_FUNCTION llint_handle_uncaught_exception
    VM_FROM_FRAME rbp, rsi, rax
    mov rax, [rsi + VM_topEntryFrame]
    mov rbx, [rax + RECORD(calleeSaveBuffer)]
    mov r12, [rax + RECORD(calleeSaveBuffer) + 8]
    mov r13, [rax + RECORD(calleeSaveBuffer) + 16]
    mov r14, [rax + RECORD(calleeSaveBuffer) + 24]
    mov r15, [rax + RECORD(calleeSaveBuffer) + 32]
    mov qword ptr [rsi + VM_callFrameForCatch], 0
    mov rbp, rax
    mov eax, EncodedUndefinedValue
    ENTRY_EPILOGUE
    .size llint_handle_uncaught_exception, . - llint_handle_uncaught_exception

// Entered by a call whose callee threw: drops the return address, then
// throws as below.
GLOBAL_FUNCTION llint_throw_during_call_trampoline
    pop rcx
    jmp llint_throw_from_slow_path_trampoline
    .size llint_throw_during_call_trampoline, . - llint_throw_during_call_trampoline

// Entered with rbp the frame that raised the pending exception and r13 + r8
// its instruction: parks the callee-save registers in the innermost entry's
// record, lets the unwinder choose the handler and jumps there.
GLOBAL_FUNCTION llint_throw_from_slow_path_trampoline
.LthrowAgain:
    VM_FROM_FRAME rbp, rax, rcx
    mov rcx, [rax + VM_topEntryFrame]
    mov [rcx + RECORD(calleeSaveBuffer)], rbx
    mov [rcx + RECORD(calleeSaveBuffer) + 8], r12
    mov [rcx + RECORD(calleeSaveBuffer) + 16], r13
    mov [rcx + RECORD(calleeSaveBuffer) + 24], r14
    mov [rcx + RECORD(calleeSaveBuffer) + 32], r15
    mov rdi, rbp
    lea rsi, [r13 + r8]
    // Nothing returns here: the stack can be aligned for the call.
    and rsp, -16
    call slowPathHandleException@PLT
    cmp rdx, -1
    je .LthrowAgain
    VM_FROM_FRAME rbp, rax, rcx
    jmp [rax + VM_targetMachinePCForThrow]
    .size llint_throw_from_slow_path_trampoline, . - llint_throw_from_slow_path_trampoline

// Called in place of a host callee whose result a call slow path kept in
// the VM: answers it.
GLOBAL_FUNCTION llint_get_host_call_return_value
    push rbp
    mov rbp, rsp
    mov rax, [rbp + CallFrame_callee]
    VM_FROM_CELL rax, rcx
    mov rax, [rcx + VM_hostCallReturnValue]
    mov rsp, rbp
    pop rbp
    ret
    .size llint_get_host_call_return_value, . - llint_get_host_call_return_value

// The wide prefixes: dispatch the next byte through the wide map, leaving
// the program counter on the prefix.
.macro WIDE_PREFIX name, map
GLOBAL_FUNCTION \name
    movzx eax, byte ptr [r13 + r8 + 1]
    mov rcx, [rip + g_config@GOTPCREL]
    jmp [rcx + Config_interpreter + \map + rax * 8]
    .size \name, . - \name
.endm

WIDE_PREFIX llint_op_wide16, InterpreterArea_wide16Map
WIDE_PREFIX llint_op_wide32, InterpreterArea_wide32Map

// Every bytecode without a handler yet: reports the instruction's opcode
// and ends the process.
GLOBAL_FUNCTION llint_unimplemented_opcode
    mov rdi, rbp
    lea rsi, [r13 + r8]
    and rsp, -16
    call llintUnimplementedOpcode@PLT
    int3
    ud2
    .size llint_unimplemented_opcode, . - llint_unimplemented_opcode

// One 16-byte stub per interpreter label (ids 196-281) for the labels
// without code yet: each passes its id to the report.
GLOBAL_FUNCTION llint_label_stubs
    .set labelID, 196
    .rept 86
    .balign 16, 0xcc
    mov edi, labelID
    jmp .LunimplementedLabel
    .set labelID, labelID + 1
    .endr
.LunimplementedLabel:
    and rsp, -16
    call llintUnimplementedLabel@PLT
    int3
    ud2
    .size llint_label_stubs, . - llint_label_stubs

// Wide entries of instructions without a wide form, opcodes without a
// handler and the labels that must never be reached: a breakpoint trap.
GLOBAL_FUNCTION llint_fatal_trap
    int3
    ud2
    .size llint_fatal_trap, . - llint_fatal_trap

// The WebAssembly interpreter's handler tables: trap handlers at their
// strides until its handlers exist. Each handler's address is also listed
// in \name\()_handlers, so that initialisation can check the layout.
.macro WASM_HANDLER_TABLE name, count, stride
    .pushsection .data.rel.ro, "aw"
    .balign 8
    .globl \name\()_handlers
    .hidden \name\()_handlers
\name\()_handlers:
    .popsection
    .balign \stride, 0xcc
    .globl \name
    .hidden \name
\name:
    .rept \count
71:
    int3
    ud2
    .pushsection .data.rel.ro, "aw"
    .quad 71b
    .popsection
    .balign \stride, 0xcc
    .endr
.endm

    .p2align 8
    .globl llint_wasm_code_begin
    .hidden llint_wasm_code_begin
llint_wasm_code_begin:
WASM_HANDLER_TABLE ipint_dispatch_base, 256, 256
WASM_HANDLER_TABLE ipint_gc_dispatch_base, 31, 256
WASM_HANDLER_TABLE ipint_conversion_dispatch_base, 18, 256
WASM_HANDLER_TABLE ipint_simd_dispatch_base, 256, 256
WASM_HANDLER_TABLE ipint_atomic_dispatch_base, 79, 256
WASM_HANDLER_TABLE ipint_argument_dispatch_base, 19, 64
WASM_HANDLER_TABLE ipint_slow_argument_dispatch_base, 28, 64
WASM_HANDLER_TABLE ipint_mint_argument_dispatch_base, 19, 64
WASM_HANDLER_TABLE ipint_mint_result_dispatch_base, 19, 64
    .globl llint_wasm_code_end
    .hidden llint_wasm_code_end
llint_wasm_code_end:

    .section .note.GNU-stack, "", @progbits
