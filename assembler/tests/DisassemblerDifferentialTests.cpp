// Emitted instructions checked against the system disassembler (objdump from
// binutils): every form decodes to the intended mnemonic and operands, over all
// registers and the memory-operand corner cases, in VEX and SSE forms.

#include "AssemblerTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZVN {
namespace {

using namespace X86Registers;

bool haveObjdump()
{
    return !system("objdump --version >/dev/null 2>&1");
}

// Instruction text by offset, blanks collapsed, a redundant plain "rex" dropped.
std::map<uint32_t, std::string> disassemble(const uint8_t* bytes, uint32_t size)
{
    char path[] = "/tmp/korvel-assembler-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes, size), static_cast<ssize_t>(size));
    close(fd);
    std::string command = std::string("objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::map<uint32_t, std::string> result;
    char line[512];
    while (pipe && fgets(line, sizeof(line), pipe)) {
        char* colon = strchr(line, ':');
        if (!colon || colon[1] != '\t')
            continue;
        char* end;
        unsigned long offset = strtoul(line, &end, 16);
        if (end != colon)
            continue;
        std::string text;
        for (const char* c = colon + 2; *c && *c != '\n'; ++c) {
            if (*c == ' ' || *c == '\t') {
                if (!text.empty() && text.back() != ' ')
                    text += ' ';
            } else
                text += *c;
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.rfind("rex ", 0) == 0)
            text.erase(0, 4);
        result[static_cast<uint32_t>(offset)] = text;
    }
    if (pipe)
        pclose(pipe);
    unlink(path);
    return result;
}

const char* const gpr64[] = { "rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15" };
const char* const gpr32[] = { "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d" };
const char* const gpr16[] = { "ax", "cx", "dx", "bx", "sp", "bp", "si", "di", "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w" };
const char* const gpr8[] = { "al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil", "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b" };

std::string xmm(int n) { return "xmm" + std::to_string(n); }

std::string hex(uint64_t value)
{
    char text[32];
    snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// An immediate as objdump prints it for an operand of width bits.
std::string immediate(int64_t value, unsigned bits)
{
    uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    return hex(static_cast<uint64_t>(value) & mask);
}

struct Memory {
    RegisterID base;
    RegisterID index; // InvalidGPRReg: none
    int scale;
    int32_t offset;

    std::string text() const
    {
        std::string result = "[";
        result += gpr64[base];
        if (index != InvalidGPRReg) {
            result += "+";
            result += gpr64[index];
            result += '*';
            result += std::to_string(1 << scale);
        }
        bool forcedDisplacement = (base & 7) == 5;
        if (offset > 0 || (offset == 0 && forcedDisplacement)) {
            result += '+';
            result += hex(static_cast<uint32_t>(offset));
        } else if (offset < 0) {
            result += '-';
            result += hex(static_cast<uint32_t>(-static_cast<int64_t>(offset)));
        }
        result += ']';
        return result;
    }
};

const int32_t offsets[] = { 0, 127, 128, -128, -129 };

std::vector<Memory> addressOperands()
{
    std::vector<Memory> result;
    for (int base = 0; base < 16; ++base) {
        for (int32_t offset : offsets)
            result.push_back({ static_cast<RegisterID>(base), InvalidGPRReg, 0, offset });
    }
    return result;
}

std::vector<Memory> baseIndexOperands()
{
    std::vector<Memory> result;
    for (RegisterID base : { rax, rsp, rbp, r12, r13, r9 }) {
        for (int index = 0; index < 16; ++index) {
            if (index == rsp)
                continue;
            for (int scale = 0; scale < 4; ++scale) {
                for (int32_t offset : offsets)
                    result.push_back({ base, static_cast<RegisterID>(index), scale, offset });
            }
        }
    }
    return result;
}

class Differential {
public:
    template<typename Emit>
    void expect(std::string text, const Emit& emit)
    {
        uint32_t start = m_masm.codeSize();
        emit(m_masm.assembler());
        m_expected.push_back({ start, std::move(text) });
    }

    void check(const char* form)
    {
        auto actual = disassemble(m_masm.codeBytes(), m_masm.codeSize());
        unsigned failures = 0;
        for (auto& [offset, text] : m_expected) {
            auto found = actual.find(offset);
            std::string got = found == actual.end() ? "<no instruction starts here>" : found->second;
            if (got != text && ++failures <= 20)
                ADD_FAILURE() << form << " at " << offset << ": expected \"" << text << "\", objdump says \"" << got << "\"";
        }
        EXPECT_EQ(failures, 0u) << form;
        // Nothing decodes between the expected instructions.
        EXPECT_EQ(actual.size(), m_expected.size()) << form;
    }

private:
    MacroAssembler m_masm;
    std::vector<std::pair<uint32_t, std::string>> m_expected;
};

class DisassemblerDifferential : public testing::Test {
protected:
    void SetUp() override
    {
        if (!haveObjdump())
            GTEST_SKIP() << "objdump (binutils) is not installed";
    }
};

TEST_F(DisassemblerDifferential, IntegerRegisterForms)
{
    Differential d;
    using Op = void (X86Assembler::*)(RegisterID, RegisterID);
    struct RR {
        const char* mnemonic;
        Op op;
        const char* const* names;
        bool intelDestinationFirst; // dst, src in Intel order
    } forms[] = {
        { "add", &X86Assembler::addl_rr, gpr32, true },
        { "add", &X86Assembler::addq_rr, gpr64, true },
        { "sub", &X86Assembler::subl_rr, gpr32, true },
        { "sub", &X86Assembler::subq_rr, gpr64, true },
        { "or", &X86Assembler::orl_rr, gpr32, true },
        { "or", &X86Assembler::orq_rr, gpr64, true },
        { "and", &X86Assembler::andl_rr, gpr32, true },
        { "and", &X86Assembler::andq_rr, gpr64, true },
        { "xor", &X86Assembler::xorl_rr, gpr32, true },
        { "xor", &X86Assembler::xorq_rr, gpr64, true },
        { "cmp", &X86Assembler::cmpl_rr, gpr32, true },
        { "cmp", &X86Assembler::cmpq_rr, gpr64, true },
        { "test", &X86Assembler::testl_rr, gpr32, true },
        { "test", &X86Assembler::testq_rr, gpr64, true },
        { "test", &X86Assembler::testb_rr, gpr8, true },
        { "mov", &X86Assembler::movl_rr, gpr32, true },
        { "mov", &X86Assembler::movq_rr, gpr64, true },
        { "imul", &X86Assembler::imull_rr, gpr32, true },
        { "imul", &X86Assembler::imulq_rr, gpr64, true },
        { "bsr", &X86Assembler::bsrl_rr, gpr32, true },
        { "bsr", &X86Assembler::bsrq_rr, gpr64, true },
    };
    for (auto& form : forms) {
        for (int dst = 0; dst < 16; ++dst) {
            for (int src = 0; src < 16; ++src) {
                d.expect(std::string(form.mnemonic) + " " + form.names[dst] + "," + form.names[src], [&](X86Assembler& a) {
                    (a.*form.op)(static_cast<RegisterID>(src), static_cast<RegisterID>(dst));
                });
            }
        }
    }
    for (int dst = 0; dst < 16; ++dst) {
        for (int src = 0; src < 16; ++src) {
            auto s = static_cast<RegisterID>(src);
            auto t = static_cast<RegisterID>(dst);
            d.expect(std::string("movzx ") + gpr32[dst] + "," + gpr8[src], [&](X86Assembler& a) { a.movzbl_rr(s, t); });
            d.expect(std::string("movzx ") + gpr32[dst] + "," + gpr16[src], [&](X86Assembler& a) { a.movzwl_rr(s, t); });
            d.expect(std::string("cmovne ") + gpr64[dst] + "," + gpr64[src], [&](X86Assembler& a) { a.cmovq_rr(X86Assembler::ConditionNE, s, t); });
            if (src != dst && src && dst)
                d.expect(std::string("xchg ") + gpr32[dst] + "," + gpr32[src], [&](X86Assembler& a) { a.xchgl_rr(s, t); });
        }
        auto r = static_cast<RegisterID>(dst);
        if (dst) {
            d.expect(std::string("xchg ") + gpr32[dst] + ",eax", [&](X86Assembler& a) { a.xchgl_rr(rax, r); });
            d.expect(std::string("xchg ") + gpr64[dst] + ",rax", [&](X86Assembler& a) { a.xchgq_rr(rax, r); });
        }
        d.expect(std::string("sete ") + gpr8[dst], [&](X86Assembler& a) { a.setCC_r(X86Assembler::ConditionE, r); });
        d.expect(std::string("movsx ") + gpr32[dst] + "," + gpr8[dst], [&](X86Assembler& a) { a.movsbl_self(r); });
        d.expect(std::string("movsx ") + gpr32[dst] + "," + gpr16[dst], [&](X86Assembler& a) { a.movswl_self(r); });
        d.expect(std::string("inc ") + gpr32[dst], [&](X86Assembler& a) { a.incl_r(r); });
        d.expect(std::string("dec ") + gpr64[dst], [&](X86Assembler& a) { a.decq_r(r); });
        d.expect(std::string("neg ") + gpr32[dst], [&](X86Assembler& a) { a.negl_r(r); });
        d.expect(std::string("not ") + gpr64[dst], [&](X86Assembler& a) { a.notq_r(r); });
        d.expect(std::string("push ") + gpr64[dst], [&](X86Assembler& a) { a.push_r(r); });
        d.expect(std::string("pop ") + gpr64[dst], [&](X86Assembler& a) { a.pop_r(r); });
        d.expect(std::string("call ") + gpr64[dst], [&](X86Assembler& a) { a.call_r(r); });
    }
    d.check("integer register forms");
}

TEST_F(DisassemblerDifferential, IntegerImmediateForms)
{
    Differential d;
    using Op = void (X86Assembler::*)(int32_t, RegisterID);
    struct RI {
        const char* mnemonic;
        Op op;
        unsigned bits;
    } forms[] = {
        { "add", &X86Assembler::addl_ir, 32 },
        { "add", &X86Assembler::addq_ir, 64 },
        { "sub", &X86Assembler::subl_ir, 32 },
        { "sub", &X86Assembler::subq_ir, 64 },
        { "or", &X86Assembler::orl_ir, 32 },
        { "or", &X86Assembler::orq_ir, 64 },
        { "and", &X86Assembler::andl_ir, 32 },
        { "and", &X86Assembler::andq_ir, 64 },
        { "xor", &X86Assembler::xorl_ir, 32 },
        { "xor", &X86Assembler::xorq_ir, 64 },
        { "cmp", &X86Assembler::cmpl_ir, 32 },
        { "cmp", &X86Assembler::cmpq_ir, 64 },
        { "test", &X86Assembler::testl_i32r, 32 },
        { "test", &X86Assembler::testq_i32r, 64 },
        { "mov", &X86Assembler::movl_i32r, 32 },
        { "mov", &X86Assembler::movq_i32r, 64 },
    };
    const int32_t values[] = { 1, 127, -128, 128, -129, 1000, INT32_MIN };
    for (auto& form : forms) {
        for (int reg = 0; reg < 16; ++reg) {
            for (int32_t value : values) {
                const char* name = form.bits == 64 ? gpr64[reg] : gpr32[reg];
                d.expect(std::string(form.mnemonic) + " " + name + "," + immediate(value, form.bits), [&](X86Assembler& a) {
                    (a.*form.op)(value, static_cast<RegisterID>(reg));
                });
            }
        }
    }
    using ShiftOp = void (X86Assembler::*)(int32_t, RegisterID);
    struct Shift {
        const char* mnemonic;
        ShiftOp op;
        bool is64;
    } shifts[] = {
        { "shl", &X86Assembler::shll_ir, false },
        { "shr", &X86Assembler::shrl_ir, false },
        { "sar", &X86Assembler::sarl_ir, false },
        { "ror", &X86Assembler::rorq_ir, true },
        { "rol", &X86Assembler::rolq_ir, true },
    };
    for (auto& shift : shifts) {
        for (int reg = 0; reg < 16; ++reg) {
            for (int count : { 1, 3, 31 }) {
                std::string operand = shift.is64 ? gpr64[reg] : gpr32[reg];
                operand += ',';
                operand += count == 1 ? std::string("1") : hex(count);
                d.expect(std::string(shift.mnemonic) + " " + operand, [&](X86Assembler& a) { (a.*shift.op)(count, static_cast<RegisterID>(reg)); });
            }
        }
    }
    for (int reg = 0; reg < 16; ++reg) {
        auto r = static_cast<RegisterID>(reg);
        d.expect(std::string("test ") + gpr8[reg] + ",0x7f", [&](X86Assembler& a) { a.testb_i8r(0x7F, r); });
        d.expect(std::string("movabs ") + gpr64[reg] + ",0x123456789abcdef0", [&](X86Assembler& a) { a.movq_i64r(0x123456789ABCDEF0, r); });
    }
    d.check("integer immediate forms");
}

TEST_F(DisassemblerDifferential, IntegerMemoryForms)
{
    Differential d;
    for (auto& m : addressOperands()) {
        std::string mem = m.text();
        for (int reg = 0; reg < 16; ++reg) {
            auto r = static_cast<RegisterID>(reg);
            d.expect(std::string("mov ") + gpr32[reg] + ",DWORD PTR " + mem, [&](X86Assembler& a) { a.movl_mr(m.base, m.offset, r); });
            d.expect(std::string("mov QWORD PTR ") + mem + "," + gpr64[reg], [&](X86Assembler& a) { a.movq_rm(r, m.base, m.offset); });
            d.expect(std::string("lea ") + gpr64[reg] + "," + mem, [&](X86Assembler& a) { a.leaq_mr(m.base, m.offset, r); });
            d.expect(std::string("mov BYTE PTR ") + mem + "," + gpr8[reg], [&](X86Assembler& a) { a.movb_rm(r, m.base, m.offset); });
            d.expect(std::string("cmpxchg BYTE PTR ") + mem + "," + gpr8[reg], [&](X86Assembler& a) { a.cmpxchgb_rm(r, m.base, m.offset); });
            d.expect(std::string("cmpxchg WORD PTR ") + mem + "," + gpr16[reg], [&](X86Assembler& a) { a.cmpxchgw_rm(r, m.base, m.offset); });
            d.expect(std::string("cmpxchg DWORD PTR ") + mem + "," + gpr32[reg], [&](X86Assembler& a) { a.cmpxchgl_rm(r, m.base, m.offset); });
            d.expect(std::string("cmpxchg QWORD PTR ") + mem + "," + gpr64[reg], [&](X86Assembler& a) { a.cmpxchgq_rm(r, m.base, m.offset); });
            d.expect(std::string("cmp QWORD PTR ") + mem + "," + gpr64[reg], [&](X86Assembler& a) { a.cmpq_rm(r, m.base, m.offset); });
            d.expect(std::string("test QWORD PTR ") + mem + "," + gpr64[reg], [&](X86Assembler& a) { a.testq_rm(r, m.base, m.offset); });
            d.expect(std::string("movzx ") + gpr32[reg] + ",BYTE PTR " + mem, [&](X86Assembler& a) { a.movzbl_mr(m.base, m.offset, r); });
        }
        for (int32_t value : { 1, 1000 }) {
            std::string imm = hex(value);
            d.expect("cmp DWORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.cmpl_im(value, m.base, m.offset); });
            d.expect("add DWORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.addl_im(value, m.base, m.offset); });
            d.expect("cmp QWORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.cmpq_im(value, m.base, m.offset); });
            d.expect("or WORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.orw_im(static_cast<int16_t>(value), m.base, m.offset); });
            d.expect("test DWORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.testl_i32m(value, m.base, m.offset); });
            d.expect("test QWORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.testq_i32m(value, m.base, m.offset); });
            d.expect("mov QWORD PTR " + mem + "," + imm, [&](X86Assembler& a) { a.movq_i32m(value, m.base, m.offset); });
        }
        d.expect("test BYTE PTR " + mem + ",0x40", [&](X86Assembler& a) { a.testb_im(0x40, m.base, m.offset); });
    }
    for (auto& m : baseIndexOperands()) {
        std::string mem = m.text();
        auto emitOperand = [&](auto op) { return [&, op](X86Assembler& a) { op(a, m.base, m.index, m.scale, m.offset); }; };
        d.expect("mov rdx,QWORD PTR " + mem, emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.movq_mr(b, i, s, o, rdx); }));
        d.expect("mov DWORD PTR " + mem + ",r9d", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.movl_rm(r9, b, i, s, o); }));
        d.expect("mov BYTE PTR " + mem + ",sil", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.movb_rm(rsi, b, i, s, o); }));
        d.expect("lea r12d," + mem, emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.leal_mr(b, i, s, o, r12); }));
        d.expect("add BYTE PTR " + mem + ",0x1", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.addb_im(1, b, i, s, o); }));
        d.expect("add WORD PTR " + mem + ",0x12c", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.addw_im(300, b, i, s, o); }));
        d.expect("sub DWORD PTR " + mem + ",0x80", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.subl_im(128, b, i, s, o); }));
        d.expect("and QWORD PTR " + mem + ",0xfffffffffffffff0", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.andq_im(-16, b, i, s, o); }));
        d.expect("not WORD PTR " + mem, emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.notw_m(b, i, s, o); }));
        d.expect("mov BYTE PTR " + mem + ",0x7", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.movb_i8m(7, b, i, s, o); }));
        d.expect("mov WORD PTR " + mem + ",0x7", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.movw_im(7, b, i, s, o); }));
        d.expect("mov DWORD PTR " + mem + ",0x7", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.movl_i32m(7, b, i, s, o); }));
        d.expect("test DWORD PTR " + mem + ",0x7", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.testl_i32m(7, b, i, s, o); }));
        d.expect("cmp QWORD PTR " + mem + ",rcx", emitOperand([](X86Assembler& a, RegisterID b, RegisterID i, int s, int32_t o) { a.cmpq_rm(rcx, b, i, s, o); }));
    }
    d.check("integer memory forms");
}

void checkFloatingPointForms(bool avx)
{
    Differential d;
    const char* v = avx ? "v" : "";
    // Two-operand SSE forms become three-operand VEX forms with the
    // destination repeated as first source.
    auto twoOrThree = [&](const std::string& mnemonic, const std::string& dst, const std::string& src) {
        if (avx)
            return "v" + mnemonic + " " + dst + "," + dst + "," + src;
        return mnemonic + " " + dst + "," + src;
    };
    for (int dst = 0; dst < 16; ++dst) {
        for (int src = 0; src < 16; ++src) {
            auto s = static_cast<XMMRegisterID>(src);
            auto t = static_cast<XMMRegisterID>(dst);
            auto sg = static_cast<RegisterID>(src);
            auto tg = static_cast<RegisterID>(dst);
            d.expect(std::string(v) + "movaps " + xmm(dst) + "," + xmm(src), [&](X86Assembler& a) { a.movaps_rr(s, t); });
            d.expect(twoOrThree("addsd", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.addsd_rr(s, t); });
            d.expect(twoOrThree("mulsd", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.mulsd_rr(s, t); });
            d.expect(twoOrThree("subsd", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.subsd_rr(s, t); });
            d.expect(twoOrThree("cvtsd2ss", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.cvtsd2ss_rr(s, t); });
            d.expect(twoOrThree("cvtss2sd", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.cvtss2sd_rr(s, t); });
            d.expect(twoOrThree("xorps", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.xorps_rr(s, t); });
            d.expect(twoOrThree("pcmpeqd", xmm(dst), xmm(src)), [&](X86Assembler& a) { a.pcmpeqd_rr(s, t); });
            d.expect(twoOrThree("shufps", xmm(dst), xmm(src)) + ",0x1b", [&](X86Assembler& a) { a.shufps_rr(0x1B, s, t); });
            d.expect(std::string(v) + "ucomisd " + xmm(dst) + "," + xmm(src), [&](X86Assembler& a) { a.ucomisd_rr(t, s); });
            d.expect(std::string(v) + "ucomiss " + xmm(dst) + "," + xmm(src), [&](X86Assembler& a) { a.ucomiss_rr(t, s); });
            d.expect(std::string(v) + "movq " + xmm(dst) + "," + gpr64[src], [&](X86Assembler& a) { a.movq_rr(sg, t); });
            d.expect(std::string(v) + "movq " + gpr64[dst] + "," + xmm(src), [&](X86Assembler& a) { a.movq_rr(s, tg); });
            d.expect(std::string(v) + "movd " + xmm(dst) + "," + gpr32[src], [&](X86Assembler& a) { a.movd_rr(sg, t); });
            d.expect(std::string(v) + "movd " + gpr32[dst] + "," + xmm(src), [&](X86Assembler& a) { a.movd_rr(s, tg); });
            d.expect(twoOrThree("cvtsi2sd", xmm(dst), gpr32[src]), [&](X86Assembler& a) { a.cvtsi2sd_rr(sg, t); });
            d.expect(twoOrThree("cvtsi2sd", xmm(dst), gpr64[src]), [&](X86Assembler& a) { a.cvtsi2sdq_rr(sg, t); });
            d.expect(std::string(v) + "cvttsd2si " + gpr32[dst] + "," + xmm(src), [&](X86Assembler& a) { a.cvttsd2si_rr(s, tg); });
            d.expect(std::string(v) + "cvttsd2si " + gpr64[dst] + "," + xmm(src), [&](X86Assembler& a) { a.cvttsd2siq_rr(s, tg); });
            d.expect(std::string(v) + "movmskpd " + gpr32[dst] + "," + xmm(src), [&](X86Assembler& a) { a.movmskpd_rr(s, tg); });
            if (avx) {
                d.expect("vaddsd " + xmm(dst) + "," + xmm(src) + "," + xmm((src + 5) % 16), [&](X86Assembler& a) { a.vaddsd_rrr(static_cast<XMMRegisterID>((src + 5) % 16), s, t); });
                d.expect("vsubsd " + xmm(dst) + "," + xmm(src) + "," + xmm((src + 9) % 16), [&](X86Assembler& a) { a.vsubsd_rrr(static_cast<XMMRegisterID>((src + 9) % 16), s, t); });
                d.expect("vbroadcastss " + xmm(dst) + "," + xmm(src), [&](X86Assembler& a) { a.vbroadcastss_rr(s, t); });
                d.expect("vroundss " + xmm(dst) + "," + xmm(dst) + "," + xmm(src) + ",0x3", [&](X86Assembler& a) { a.vroundss_rr(s, t, 3); });
            } else
                d.expect("roundss " + xmm(dst) + "," + xmm(src) + ",0x3", [&](X86Assembler& a) { a.roundss_rr(s, t, 3); });
        }
        auto t = static_cast<XMMRegisterID>(dst);
        for (auto [mnemonic, op] : { std::pair { "psllq", &X86Assembler::psllq_i8r }, { "psrlq", &X86Assembler::psrlq_i8r }, { "pslld", &X86Assembler::pslld_i8r }, { "psrld", &X86Assembler::psrld_i8r } })
            d.expect(twoOrThree(mnemonic, xmm(dst), "0x10"), [&, op = op](X86Assembler& a) { (a.*op)(16, t); });
    }
    for (auto& m : addressOperands()) {
        std::string mem = m.text();
        for (int reg = 0; reg < 16; reg += 3) {
            auto r = static_cast<XMMRegisterID>(reg);
            d.expect(std::string(v) + "movsd " + xmm(reg) + ",QWORD PTR " + mem, [&](X86Assembler& a) { a.movsd_mr(m.base, m.offset, r); });
            d.expect(std::string(v) + "movss DWORD PTR " + mem + "," + xmm(reg), [&](X86Assembler& a) { a.movss_rm(r, m.base, m.offset); });
            if (avx) {
                d.expect("vroundsd " + xmm(reg) + "," + xmm(reg) + ",QWORD PTR " + mem + ",0x3", [&](X86Assembler& a) { a.vroundsd_mr(m.base, m.offset, r, 3); });
                d.expect("vroundss " + xmm(reg) + "," + xmm(reg) + ",DWORD PTR " + mem + ",0x3", [&](X86Assembler& a) { a.vroundss_mr(m.base, m.offset, r, 3); });
            } else {
                d.expect("roundsd " + xmm(reg) + ",QWORD PTR " + mem + ",0x3", [&](X86Assembler& a) { a.roundsd_mr(m.base, m.offset, r, 3); });
                d.expect("roundss " + xmm(reg) + ",DWORD PTR " + mem + ",0x3", [&](X86Assembler& a) { a.roundss_mr(m.base, m.offset, r, 3); });
            }
        }
    }
    for (auto& m : baseIndexOperands()) {
        std::string mem = m.text();
        d.expect(std::string(v) + "movsd xmm9,QWORD PTR " + mem, [&](X86Assembler& a) { a.movsd_mr(m.base, m.index, m.scale, m.offset, xmm9); });
        d.expect(std::string(v) + "movss DWORD PTR " + mem + ",xmm2", [&](X86Assembler& a) { a.movss_rm(xmm2, m.base, m.index, m.scale, m.offset); });
    }
    d.check(avx ? "VEX forms" : "SSE forms");
}

TEST_F(DisassemblerDifferential, FloatingPointFormsSSE)
{
    ScopedCPUFeatureOverride sse(withSSEOnly);
    checkFloatingPointForms(false);
}

TEST_F(DisassemblerDifferential, FloatingPointFormsVEX)
{
    ScopedCPUFeatureOverride avx(withAVX);
    checkFloatingPointForms(true);
}

TEST_F(DisassemblerDifferential, VectorEncoders)
{
    Differential d;
    for (int dst = 0; dst < 16; ++dst) {
        for (int src = 0; src < 16; ++src) {
            auto s = static_cast<XMMRegisterID>(src);
            auto t = static_cast<XMMRegisterID>(dst);
            auto sg = static_cast<RegisterID>(src);
            auto tg = static_cast<RegisterID>(dst);
            d.expect("shufpd " + xmm(dst) + "," + xmm(src) + ",0x1", [&](X86Assembler& a) { a.shufpd_rr(1, s, t); });
            d.expect("pshufd " + xmm(dst) + "," + xmm(src) + ",0x1b", [&](X86Assembler& a) { a.pshufd_rr(0x1B, s, t); });
            d.expect("pshuflw " + xmm(dst) + "," + xmm(src) + ",0x0", [&](X86Assembler& a) { a.pshuflw_rr(0, s, t); });
            d.expect("pinsrb " + xmm(dst) + "," + gpr32[src] + ",0x3", [&](X86Assembler& a) { a.pinsrb_rr(3, sg, t); });
            d.expect("pinsrw " + xmm(dst) + "," + gpr32[src] + ",0x3", [&](X86Assembler& a) { a.pinsrw_rr(3, sg, t); });
            d.expect("pinsrd " + xmm(dst) + "," + gpr32[src] + ",0x1", [&](X86Assembler& a) { a.pinsrd_rr(1, sg, t); });
            d.expect("pinsrq " + xmm(dst) + "," + gpr64[src] + ",0x1", [&](X86Assembler& a) { a.pinsrq_rr(1, sg, t); });
            d.expect(std::string("pextrb ") + gpr32[dst] + "," + xmm(src) + ",0x2", [&](X86Assembler& a) { a.pextrb_rr(2, s, tg); });
            d.expect(std::string("pextrw ") + gpr32[dst] + "," + xmm(src) + ",0x2", [&](X86Assembler& a) { a.pextrw_rr(2, s, tg); });
            d.expect(std::string("pextrd ") + gpr32[dst] + "," + xmm(src) + ",0x2", [&](X86Assembler& a) { a.pextrd_rr(2, s, tg); });
            d.expect(std::string("pextrq ") + gpr64[dst] + "," + xmm(src) + ",0x1", [&](X86Assembler& a) { a.pextrq_rr(1, s, tg); });
        }
    }
    struct SSE38 {
        const char* mnemonic;
        uint8_t opcode;
    } forms[] = {
        { "pminsb", 0x38 },
        { "pminsd", 0x39 },
        { "pminuw", 0x3A },
        { "pminud", 0x3B },
        { "pmaxsb", 0x3C },
        { "pmaxsd", 0x3D },
        { "pmaxuw", 0x3E },
        { "pmaxud", 0x3F },
        { "packusdw", 0x2B },
        { "pabsb", 0x1C },
        { "pabsw", 0x1D },
        { "pabsd", 0x1E },
        { "pmovsxbw", 0x20 },
        { "pmovsxwd", 0x23 },
        { "pmovsxdq", 0x25 },
        { "pmovzxbw", 0x30 },
        { "pmovzxwd", 0x33 },
        { "pmovzxdq", 0x35 },
    };
    for (auto& form : forms) {
        for (int dst = 0; dst < 16; dst += 5) {
            for (int src = 0; src < 16; src += 3) {
                d.expect(std::string(form.mnemonic) + " " + xmm(dst) + "," + xmm(src), [&](X86Assembler& a) {
                    a.sse38_rr(form.opcode, static_cast<XMMRegisterID>(src), static_cast<XMMRegisterID>(dst));
                });
            }
        }
    }
    d.check("vector encoders");
}

} // namespace
} // namespace ZVN
