#include "assembler/X86Assembler.h"

#include "ktl/core/Config.h"

#include <atomic>

namespace ZVN {

const char* gprName(RegisterID reg)
{
    static const char* const names[] = {
        "rax",
        "rcx",
        "rdx",
        "rbx",
        "rsp",
        "rbp",
        "rsi",
        "rdi",
        "r8",
        "r9",
        "r10",
        "r11",
        "r12",
        "r13",
        "r14",
        "r15",
    };
    return static_cast<unsigned>(reg) < numberOfGPRs ? names[static_cast<unsigned>(reg)] : "<invalid>";
}

const char* fprName(XMMRegisterID reg)
{
    static const char* const names[] = {
        "xmm0",
        "xmm1",
        "xmm2",
        "xmm3",
        "xmm4",
        "xmm5",
        "xmm6",
        "xmm7",
        "xmm8",
        "xmm9",
        "xmm10",
        "xmm11",
        "xmm12",
        "xmm13",
        "xmm14",
        "xmm15",
    };
    return static_cast<unsigned>(reg) < numberOfFPRs ? names[static_cast<unsigned>(reg)] : "<invalid>";
}

// The multi-byte no-ops by length; the displacements are not zero.
static constexpr uint8_t nopTable[10][10] = {
    { 0x90 },
    { 0x66, 0x90 },
    { 0x0F, 0x1F, 0x00 },
    { 0x0F, 0x1F, 0x40, 0x08 },
    { 0x0F, 0x1F, 0x44, 0x00, 0x08 },
    { 0x66, 0x0F, 0x1F, 0x44, 0x00, 0x08 },
    { 0x0F, 0x1F, 0x80, 0x00, 0x02, 0x00, 0x00 },
    { 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x02, 0x00, 0x00 },
    { 0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x02, 0x00, 0x00 },
    { 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x02, 0x00, 0x00 },
};

void X86Assembler::fillNops(uint32_t count)
{
    m_buffer.ensureSpace(count);
    bool fuzz = g_config.options.fuzzAtomicJITMemcpy;
    while (count) {
        uint32_t chunk = count < 15 ? count : 15;
        uint8_t bytes[15];
        uint32_t prefixes = chunk > 10 ? chunk - 10 : 0;
        memset(bytes, 0x66, prefixes);
        memcpy(bytes + prefixes, nopTable[chunk - prefixes - 1], chunk - prefixes);
        uint8_t* destination = m_buffer.data() + m_buffer.codeSize();
        bool singleAccess = (chunk == 1 || chunk == 2 || chunk == 4 || chunk == 8) && count <= 8;
        if (fuzz && !singleAccess) {
            // Byte by byte, each store fenced, as a racing reader could see it.
            for (uint32_t i = 0; i < chunk; ++i) {
                reinterpret_cast<volatile uint8_t*>(destination)[i] = bytes[i];
                std::atomic_thread_fence(std::memory_order_seq_cst);
            }
        }
        m_buffer.putBytesUnchecked(bytes, chunk);
        count -= chunk;
    }
}

} // namespace ZVN
