// The native fixtures whose machine code matters, so that no compiler is
// left to choose it:
// - the narrow results set only their own bits and leave the rest of rax
//   nonzero, as a callee may; a bool result byte of 2 cannot come out of C++;
// - the register canary loads known values into the callee-saved registers
//   around a call;
// - the alignment probes store and load a vector at an aligned address of
//   their own frame without realigning it, so that a caller that left the
//   stack misaligned faults there.

    .intel_syntax noprefix
    .text

.macro RETURN_RAX name, value
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    movabs rax, \value
    ret
    .size \name, . - \name
.endm

    RETURN_RAX ffi_ret_two_as_bool, 0x5a5a5a5a5a5a5a02
    RETURN_RAX ffi_ret_neg_one_i8, 0x5a5a5a5a5a5a5aff
    RETURN_RAX ffi_ret_neg_one_u8, 0x5a5a5a5a5a5a5aff
    RETURN_RAX ffi_ret_neg_one_i16, 0x5a5a5a5a5a5affff
    RETURN_RAX ffi_ret_neg_one_u16, 0x5a5a5a5a5a5affff
    RETURN_RAX ffi_ret_neg_one_i32, 0x5a5a5a5affffffff
    RETURN_RAX ffi_ret_neg_one_u32, 0x5a5a5a5affffffff

// ffi_canary_call(fn): loads canaries into rbx and r12-r15, calls fn with no
// arguments, and returns a mask with bit k set when register k of rbx, r12,
// r13, r14, r15 no longer holds its canary. The canary of register k is
// 0xc0ffee00ca11ef01 + k * 0x101. The caller's registers are restored.
.macro CANARY_BIT reg, canary, bit
    movabs rcx, \canary
    xor edx, edx
    cmp \reg, rcx
    setne dl
    shl edx, \bit
    or eax, edx
.endm

    .globl ffi_canary_call
    .type ffi_canary_call, @function
    .p2align 4
ffi_canary_call:
    push rbp
    mov rbp, rsp
    push rbx
    push r12
    push r13
    push r14
    push r15
    // Room for the target, aligned for the call whatever the caller did.
    sub rsp, 8
    and rsp, -16
    mov [rsp], rdi
    movabs rbx, 0xc0ffee00ca11ef01
    movabs r12, 0xc0ffee00ca11f002
    movabs r13, 0xc0ffee00ca11f103
    movabs r14, 0xc0ffee00ca11f204
    movabs r15, 0xc0ffee00ca11f305
    call [rsp]
    xor eax, eax
    CANARY_BIT rbx, 0xc0ffee00ca11ef01, 0
    CANARY_BIT r12, 0xc0ffee00ca11f002, 1
    CANARY_BIT r13, 0xc0ffee00ca11f103, 2
    CANARY_BIT r14, 0xc0ffee00ca11f204, 3
    CANARY_BIT r15, 0xc0ffee00ca11f305, 4
    lea rsp, [rbp - 40]
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbx
    pop rbp
    ret
    .size ffi_canary_call, . - ffi_canary_call

// Stores 1.0 with an aligned 16-byte store at [rsp] and loads it back into
// xmm0. Entered with rsp at a multiple of 16 when the caller kept the ABI's
// alignment; the movaps instructions fault otherwise.
.macro ALIGNED_ONE
    sub rsp, 16
    movabs rax, 0x3ff0000000000000
    movq xmm0, rax
    movaps [rsp], xmm0
    movaps xmm0, [rsp]
    add rsp, 16
.endm

    .globl ffi_align_probe_0
    .type ffi_align_probe_0, @function
    .p2align 4
ffi_align_probe_0:
    push rbp
    mov rbp, rsp
    ALIGNED_ONE
    pop rbp
    ret
    .size ffi_align_probe_0, . - ffi_align_probe_0

// ffi_align_probe_9(a1..a9): 0.0 * (a1 + ... + a9) + 1.0, the 1.0 going
// through the aligned store and load. a7..a9 are on the stack.
    .globl ffi_align_probe_9
    .type ffi_align_probe_9, @function
    .p2align 4
ffi_align_probe_9:
    push rbp
    mov rbp, rsp
    movsxd rax, edi
    movsxd rdi, esi
    add rax, rdi
    movsxd rdi, edx
    add rax, rdi
    movsxd rdi, ecx
    add rax, rdi
    movsxd rdi, r8d
    add rax, rdi
    movsxd rdi, r9d
    add rax, rdi
    movsxd rdi, dword ptr [rbp + 16]
    add rax, rdi
    movsxd rdi, dword ptr [rbp + 24]
    add rax, rdi
    movsxd rdi, dword ptr [rbp + 32]
    add rax, rdi
    cvtsi2sd xmm1, rax
    xorpd xmm2, xmm2
    mulsd xmm1, xmm2
    ALIGNED_ONE
    addsd xmm1, xmm0
    movapd xmm0, xmm1
    pop rbp
    ret
    .size ffi_align_probe_9, . - ffi_align_probe_9

    .section .note.GNU-stack, "", @progbits
