// Hand-written code for the interpreter's tests, static so that it runs with
// and without executable memory.

#include "llint/LLIntOffsets.h"

    .intel_syntax noprefix
    .text

// A callee entered by an entry routine: opens its frame, passes it to the
// C++ hook in llintTestHook and returns the hook's first word, or, when its
// second word is all ones, throws from the frame through the interpreter's
// throw trampoline.
    .globl llintTestCallee
    .type llintTestCallee, @function
    .p2align 4
llintTestCallee:
    push rbp
    mov rbp, rsp
    mov rdi, rbp
    mov rax, [rip + llintTestHook@GOTPCREL]
    call [rax]
    cmp rdx, -1
    je 1f
    pop rbp
    ret
1:
    xor r13d, r13d
    xor r8d, r8d
    mov rcx, [rip + g_config@GOTPCREL]
    jmp [rcx + Config_interpreter + InterpreterArea_narrowMap + 204 * 8]
    .size llintTestCallee, . - llintTestCallee

// llintTestDispatch(handler, instructions, frame): starts the handler as a
// dispatch would, at the first instruction. Does not return.
    .globl llintTestDispatch
    .type llintTestDispatch, @function
    .p2align 4
llintTestDispatch:
    mov r13, rsi
    xor r8d, r8d
    mov rbp, rdx
    movabs r14, 0xfffe000000000000
    movabs r15, 0xfffe000000000002
    jmp rdi
    .size llintTestDispatch, . - llintTestDispatch

// llintTestCallKeepingCalleeSaves(function, a, b, c): calls function(a, b, c)
// with known values in rbx and r12-r15 and answers 1 when they survive,
// 0 when not.
    .globl llintTestCallKeepingCalleeSaves
    .type llintTestCallKeepingCalleeSaves, @function
    .p2align 4
llintTestCallKeepingCalleeSaves:
    push rbp
    mov rbp, rsp
    push rbx
    push r12
    push r13
    push r14
    push r15
    sub rsp, 8
    mov rax, rdi
    mov rdi, rsi
    mov rsi, rdx
    mov rdx, rcx
    movabs rbx, 0x1111111111111111
    movabs r12, 0x1212121212121212
    movabs r13, 0x1313131313131313
    movabs r14, 0x1414141414141414
    movabs r15, 0x1515151515151515
    call rax
    xor eax, eax
    movabs rcx, 0x1111111111111111
    cmp rbx, rcx
    jne 1f
    movabs rcx, 0x1212121212121212
    cmp r12, rcx
    jne 1f
    movabs rcx, 0x1313131313131313
    cmp r13, rcx
    jne 1f
    movabs rcx, 0x1414141414141414
    cmp r14, rcx
    jne 1f
    movabs rcx, 0x1515151515151515
    cmp r15, rcx
    jne 1f
    mov eax, 1
1:
    add rsp, 8
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbx
    pop rbp
    ret
    .size llintTestCallKeepingCalleeSaves, . - llintTestCallKeepingCalleeSaves

// llintTestRunArityFixup(thunk, stack pointer, missing slots, frame words
// less 5): calls the arity-fixup thunk with the given stack and answers the
// stack pointer it leaves.
    .globl llintTestRunArityFixup
    .type llintTestRunArityFixup, @function
    .p2align 4
llintTestRunArityFixup:
    push rbp
    mov rbp, rsp
    push rbx
    push r12
    mov rax, rdi
    mov r12, rsp
    mov rsp, rsi
    mov edi, edx
    mov edx, ecx
    call rax
    mov rax, rsp
    mov rsp, r12
    pop r12
    pop rbx
    pop rbp
    ret
    .size llintTestRunArityFixup, . - llintTestRunArityFixup

    .section .note.GNU-stack, "", @progbits
