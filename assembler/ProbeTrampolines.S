// The two probe trampolines, entered by a probe site's call with the probe
// function in rdx and its argument in rbx. The site pushed rax twice, rdx and
// rbx, so that with the return address the code's stack holds 40 bytes: the
// room of the exit frame below. Both save every general register, the flags
// and the low 128 bits of xmm0-xmm15 into a record on the stack, call
// korvelRunProbe with it, and continue the code with the record's registers,
// stack pointer and instruction pointer. They differ only in the vector moves:
// VEX-encoded in one, legacy SSE in the other.
//
// Record offsets: 0x00 probe function, 0x08 argument, 0x10 stack
// initialisation function, 0x18 its argument, 0x20 rax rcx rdx rbx rsp rbp rsi
// rdi r8-r15 (8 bytes each), 0xA0 rip, 0xA8 rflags, 0xB0 xmm0-xmm15.

    .intel_syntax noprefix
    .text

.macro SAVE_GPRS
    push rbp
    mov rbp, rsp
    pushfq
    // Generated code may run with the direction flag set; C code may not.
    cld
    sub rsp, 0x1D8
    and rsp, -32

    mov [rsp + 0x00], rdx
    mov [rsp + 0x08], rbx
    mov rdx, [rbp + 0x20]
    mov [rsp + 0x20], rdx
    mov [rsp + 0x28], rcx
    mov rdx, [rbp + 0x18]
    mov [rsp + 0x30], rdx
    mov rdx, [rbp + 0x10]
    mov [rsp + 0x38], rdx
    lea rdx, [rbp + 0x30]
    mov [rsp + 0x40], rdx
    mov rdx, [rbp]
    mov [rsp + 0x48], rdx
    mov [rsp + 0x50], rsi
    mov [rsp + 0x58], rdi
    mov [rsp + 0x60], r8
    mov [rsp + 0x68], r9
    mov [rsp + 0x70], r10
    mov [rsp + 0x78], r11
    mov [rsp + 0x80], r12
    mov [rsp + 0x88], r13
    mov [rsp + 0x90], r14
    mov [rsp + 0x98], r15
    mov rdx, [rbp + 0x08]
    mov [rsp + 0xA0], rdx
    mov rdx, [rbp - 0x08]
    mov [rsp + 0xA8], rdx
.endm

.macro CALL_PROBE
    mov rdi, rsp
    call korvelRunProbe@PLT

    // When the probe wrote to the stack, its lowest write is now the record's
    // rsp: move the record below it before the writes are applied.
    mov rax, [rsp + 0x40]
    lea rcx, [rsp + 0x1D8]
    cmp rax, rcx
    jae 1f
    sub rax, 0x1D8
    and rax, -32
    mov rsi, rsp
    mov rsp, rax
    mov rdi, rax
    mov ecx, 0x1B0 / 8
    rep movsq
1:
    mov rax, [rsp + 0x10]
    test rax, rax
    jz 2f
    mov rdi, rsp
    call rax
2:
.endm

.macro RESTORE_GPRS_AND_RETURN
    mov rdx, [rsp + 0x30]
    mov rbx, [rsp + 0x38]
    mov rsi, [rsp + 0x50]
    mov rdi, [rsp + 0x58]
    mov r8, [rsp + 0x60]
    mov r9, [rsp + 0x68]
    mov r10, [rsp + 0x70]
    mov r11, [rsp + 0x78]
    mov r12, [rsp + 0x80]
    mov r13, [rsp + 0x88]
    mov r14, [rsp + 0x90]
    mov r15, [rsp + 0x98]

    // The exit frame, just below the code's stack pointer: rflags, rax, rcx,
    // rbp, rip.
    mov rbp, [rsp + 0x40]
    sub rbp, 0x28
    mov rax, [rsp + 0xA8]
    mov [rbp + 0x00], rax
    mov rax, [rsp + 0x20]
    mov [rbp + 0x08], rax
    mov rax, [rsp + 0x28]
    mov [rbp + 0x10], rax
    mov rax, [rsp + 0x48]
    mov [rbp + 0x18], rax
    mov rax, [rsp + 0xA0]
    mov [rbp + 0x20], rax
    mov rsp, rbp
    popfq
    pop rax
    pop rcx
    pop rbp
    ret
.endm

.macro VECTORS op, direction
.if \direction
    \op [rsp + 0xB0], xmm0
    \op [rsp + 0xC0], xmm1
    \op [rsp + 0xD0], xmm2
    \op [rsp + 0xE0], xmm3
    \op [rsp + 0xF0], xmm4
    \op [rsp + 0x100], xmm5
    \op [rsp + 0x110], xmm6
    \op [rsp + 0x120], xmm7
    \op [rsp + 0x130], xmm8
    \op [rsp + 0x140], xmm9
    \op [rsp + 0x150], xmm10
    \op [rsp + 0x160], xmm11
    \op [rsp + 0x170], xmm12
    \op [rsp + 0x180], xmm13
    \op [rsp + 0x190], xmm14
    \op [rsp + 0x1A0], xmm15
.else
    \op xmm0, [rsp + 0xB0]
    \op xmm1, [rsp + 0xC0]
    \op xmm2, [rsp + 0xD0]
    \op xmm3, [rsp + 0xE0]
    \op xmm4, [rsp + 0xF0]
    \op xmm5, [rsp + 0x100]
    \op xmm6, [rsp + 0x110]
    \op xmm7, [rsp + 0x120]
    \op xmm8, [rsp + 0x130]
    \op xmm9, [rsp + 0x140]
    \op xmm10, [rsp + 0x150]
    \op xmm11, [rsp + 0x160]
    \op xmm12, [rsp + 0x170]
    \op xmm13, [rsp + 0x180]
    \op xmm14, [rsp + 0x190]
    \op xmm15, [rsp + 0x1A0]
.endif
.endm

    .globl korvelProbeTrampolineSSE
    .hidden korvelProbeTrampolineSSE
    .type korvelProbeTrampolineSSE, @function
    .p2align 4
korvelProbeTrampolineSSE:
    SAVE_GPRS
    VECTORS movaps, 1
    CALL_PROBE
    VECTORS movaps, 0
    RESTORE_GPRS_AND_RETURN
    .size korvelProbeTrampolineSSE, . - korvelProbeTrampolineSSE

    .globl korvelProbeTrampolineAVX
    .hidden korvelProbeTrampolineAVX
    .type korvelProbeTrampolineAVX, @function
    .p2align 4
korvelProbeTrampolineAVX:
    SAVE_GPRS
    VECTORS vmovaps, 1
    CALL_PROBE
    // The 128-bit VEX loads clear the upper halves of ymm0-ymm15.
    VECTORS vmovaps, 0
    RESTORE_GPRS_AND_RETURN
    .size korvelProbeTrampolineAVX, . - korvelProbeTrampolineAVX

    .section .note.GNU-stack, "", @progbits
