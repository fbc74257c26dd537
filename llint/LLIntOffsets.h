#pragma once

// The offsets that the interpreter's machine code (LowLevelInterpreter.S)
// and the thunks address, shared by the assembly and C++; LLIntData.cpp
// checks each against the C++ layout. Plain numbers only: the assembler
// reads this file through the C preprocessor.

// VM (runtime/vm/VM.h): the words the entry, exit and throw code and the
// stack-clearing routine use.
#define VM_topCallFrame 32
#define VM_topEntryFrame 40
#define VM_callFrameForCatch 48
#define VM_targetMachinePCForThrow 56
#define VM_lastStackTop 112
#define VM_targetInterpreterPCForThrow 136
#define VM_hostCallReturnValue 144
// The soft stack limit is kept by the VM's traps (runtime/vm/VMTraps.h).
#define VM_softStackLimit 160

// The configuration block's interpreter page (ktl/core/Config.h).
#define Config_interpreter 16384
#define InterpreterArea_narrowMap 0
#define InterpreterArea_wide16Map (282 * 8)
#define InterpreterArea_wide32Map (2 * 282 * 8)
#define InterpreterArea_wasmHandlerTableBases (3 * 282 * 8)

// CallFrame (interpreter/CallFrame.h): slot offsets from the frame pointer.
#define CallFrame_callerFrame 0
#define CallFrame_returnPC 8
#define CallFrame_codeBlock 16
#define CallFrame_callee 24
#define CallFrame_argumentCountIncludingThis 32
#define CallFrame_callSiteIndex 36
#define CallFrame_thisArgument 40
#define CallFrame_firstArgument 48

// VMEntryRecord: ten words directly below the entry frame.
#define VMEntryRecord_size 80
#define VMEntryRecord_vm 0
#define VMEntryRecord_context 8
#define VMEntryRecord_previousTopCallFrame 16
#define VMEntryRecord_previousTopEntryFrame 24
#define VMEntryRecord_calleeSaveBuffer 32

// Below the record, the entry routines keep the native caller's rbx and
// r12-r15 (and one word that keeps the stack aligned); the first call frame
// lies below that.
#define VMEntry_callerSaveAreaSize 48
#define VMEntry_frameSpaceSize (VMEntryRecord_size + VMEntry_callerSaveAreaSize)

// EntryFrameDescription, prepared by the caller.
#define EntryFrameDescription_codeBlock 0
#define EntryFrameDescription_callee 8
#define EntryFrameDescription_argumentCountIncludingThis 16
#define EntryFrameDescription_callSiteIndex 20
#define EntryFrameDescription_thisValue 24
#define EntryFrameDescription_context 32
#define EntryFrameDescription_paddedArgumentCount 40
#define EntryFrameDescription_arguments 48
#define EntryFrameDescription_globalObject 56
#define EntryFrameDescription_size 64

// Cells: bit 3 of a cell's address marks a precise allocation, whose VM is
// the word before the cell; other cells find it in the second word of their
// 16 KB block.
#define Cell_preciseAllocationBit 8
#define MarkedBlock_mask (-16384)
#define MarkedBlock_vm 8

#define EncodedUndefinedValue 10
