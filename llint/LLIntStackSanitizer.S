// void sanitizeStackForVMImpl(VM* vm): vm in rdi (System V).

#include "llint/LLIntStackSanitizer.h"

    .text
    .p2align 4
    .globl sanitizeStackForVMImpl
    .hidden sanitizeStackForVMImpl
    .type sanitizeStackForVMImpl, @function
sanitizeStackForVMImpl:
    .cfi_startproc
    movq VM_lastStackTop(%rdi), %rdx
    movq %rsp, %rcx
    movq %rsp, VM_lastStackTop(%rdi)
    cmpq %rdx, %rcx
    jbe 2f
    // The stack pointer itself walks up from the old watermark; the frame
    // is found through rcx meanwhile.
    .cfi_def_cfa %rcx, 8
    movq %rdx, %rsp
1:
    movq $0, (%rsp)
    addq $8, %rsp
    cmpq %rcx, %rsp
    jb 1b
    movq %rcx, %rsp
    .cfi_def_cfa %rsp, 8
2:
    ret
    .cfi_endproc
    .size sanitizeStackForVMImpl, . - sanitizeStackForVMImpl

    .section .note.GNU-stack, "", @progbits
