// The engine-aware emitters: their exact bytes, and the emitted tests run on
// this machine against the values they must accept and refuse.

#include "assembler/tests/AssemblerTestSupport.h"
#include "jit/AssemblyHelpers.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/object/JSCell.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace ZVN {
namespace {

using namespace X86Registers;

template<typename Emit>
std::string helperBytes(const Emit& emit)
{
    AssemblyHelpers jit;
    emit(jit);
    return hexBytes(jit);
}

TEST(AssemblyHelpers, GoldenBytes)
{
    struct Case {
        const char* what;
        std::function<void(AssemblyHelpers&)> emit;
        const char* bytes;
    } cases[] = {
        { "tag registers", [](AssemblyHelpers& jit) { jit.emitMaterializeTagCheckRegisters(); },
            "49 BE 00 00 00 00 00 00 FE FF 4D 89 F7 49 83 CF 02" },
        { "boolean, distinct registers", [](AssemblyHelpers& jit) { jit.branchIfNotBoolean(rax, rcx); },
            "48 89 C1 48 83 F1 06 48 F7 C1 FE FF FF FF 0F 85 00 00 00 00" },
        { "boolean, one register", [](AssemblyHelpers& jit) { jit.branchIfNotBoolean(rdx, rdx); },
            "48 83 F2 06 48 F7 C2 FE FF FF FF 0F 85 00 00 00 00" },
        { "boolean, extended registers", [](AssemblyHelpers& jit) { jit.branchIfNotBoolean(r9, r10); },
            "4D 89 CA 49 83 F2 06 49 F7 C2 FE FF FF FF 0F 85 00 00 00 00" },
        { "single type", [](AssemblyHelpers& jit) { jit.branchIfNotType(rax, { ObjectType, ObjectType }); },
            "80 78 05 21 0F 85 00 00 00 00" },
        { "range 1 to 1 is the single compare", [](AssemblyHelpers& jit) { jit.branchIfNotType(rdx, { StructureType, StructureType }); },
            "80 7A 05 01 0F 85 00 00 00 00" },
        { "range 0 to 4 subtracts 0", [](AssemblyHelpers& jit) { jit.branchIfNotType(rax, { static_cast<JSType>(0), SymbolType }); },
            "44 0F B6 58 05 41 83 EB 00 41 83 FB 04 0F 87 00 00 00 00" },
        { "range from 1 decrements", [](AssemblyHelpers& jit) { jit.branchIfNotType(rsi, { StructureType, SymbolType }); },
            "44 0F B6 5E 05 41 FF CB 41 83 FB 03 0F 87 00 00 00 00" },
        { "view range on r12", [](AssemblyHelpers& jit) { jit.branchIfNotType(r12, { Int8ArrayType, DataViewType }); },
            "45 0F B6 5C 24 05 41 83 EB 31 41 83 FB 0C 0F 87 00 00 00 00" },
        { "r12 gets an SIB byte", [](AssemblyHelpers& jit) { jit.branchIfNotHeapBigInt(r12); },
            "41 80 7C 24 05 03 0F 85 00 00 00 00" },
        { "rsp gets an SIB byte", [](AssemblyHelpers& jit) { jit.branchIfNotString(rsp); },
            "80 7C 24 05 02 0F 85 00 00 00 00" },
        { "r13 needs REX.B only", [](AssemblyHelpers& jit) { jit.branchIfString(r13); },
            "41 80 7D 05 02 0F 84 00 00 00 00" },
        { "big integer load", [](AssemblyHelpers& jit) { jit.loadHeapBigIntAsInt64(rdi, rax); },
            "8B 47 08 85 C0 0F 84 11 00 00 00 48 8B 47 10 F6 47 06 80 0F 84 03 00 00 00 48 F7 D8" },
        { "big integer load, extended registers", [](AssemblyHelpers& jit) { jit.loadHeapBigIntAsInt64(r12, r8); },
            "45 8B 44 24 08 45 85 C0 0F 84 14 00 00 00 4D 8B 44 24 10 41 F6 44 24 06 80 0F 84 03 00 00 00 49 F7 D8" },
    };
    for (auto& test : cases)
        EXPECT_EQ(helperBytes(test.emit), test.bytes) << test.what;
    static_assert(JSBigInt::offsetOfLength() == 8 && JSBigInt::offsetOfData() == 16 && JSCell::offsetOfTypeInfoType() == 5 && JSCell::offsetOfTypeInfoFlags() == 6);
}

TEST(AssemblyHelpers, BooleanTestFallsThroughOnlyForBooleans)
{
    for (bool sameRegister : { false, true }) {
        AssemblyHelpers jit;
        auto notBoolean = jit.branchIfNotBoolean(rdi, sameRegister ? rdi : rcx);
        // Falls through: answers the value register, to show whether it survived.
        jit.move(rdi, rax);
        jit.ret();
        notBoolean.link(&jit);
        jit.move(AssemblyHelpers::TrustedImm64(-1), rax);
        jit.ret();
        ExecutablePage page;
        auto test = page.load<uint64_t (*)(uint64_t)>(jit);
        uint64_t refused[] = { 0x00, 0x02, 0x04, 0x05, 0x0A, 0x0E, 0x0F, 0x16, 0x17, 0x106, 0x8000000000000007ull,
            AssemblyHelpers::numberTag, AssemblyHelpers::numberTag | 7, 0x0002000000000000ull, 0x00007f0012345670ull };
        for (uint64_t value : refused)
            EXPECT_EQ(test(value), ~0ull) << std::hex << value;
        for (uint64_t value : { 0x06ull, 0x07ull }) {
            // With one register the value is destroyed: what is left is value ^ 6.
            EXPECT_EQ(test(value), sameRegister ? value ^ 6 : value) << value;
        }
    }
}

// The header and the first digit of a heap big integer as the emitted load
// reads them.
struct alignas(8) FakeBigInt {
    uint8_t header[8];
    uint32_t length;
    uint32_t hash;
    uint64_t digit;
};

TEST(AssemblyHelpers, HeapBigIntLoad)
{
    AssemblyHelpers jit;
    jit.loadHeapBigIntAsInt64(rdi, rax);
    jit.ret();
    ExecutablePage page;
    auto load = page.load<int64_t (*)(const FakeBigInt*)>(jit);
    struct Case {
        uint32_t length;
        bool negative;
        uint64_t digit;
        int64_t expected;
    } cases[] = {
        // No digits: 0, whatever lies where a digit would be and whatever the sign.
        { 0, false, 0x1234, 0 },
        { 0, true, 0x1234, 0 },
        { 1, false, 42, 42 },
        { 1, true, 42, -42 },
        { 1, false, 0x7fffffffffffffffull, 0x7fffffffffffffffll },
        { 1, true, 1ull << 63, std::numeric_limits<int64_t>::min() },
        // Unsigned digits above 2^63 wrap, as the callers' range checks expect.
        { 1, false, ~0ull, -1 },
        { 1, true, ~0ull, 1 },
        // Only the first digit of a longer one.
        { 2, false, 5, 5 },
    };
    for (auto& test : cases) {
        FakeBigInt bigInt {};
        bigInt.header[JSCell::offsetOfTypeInfoType()] = HeapBigIntType;
        // The other flag bits must not count as the sign.
        bigInt.header[JSCell::offsetOfTypeInfoFlags()] = test.negative ? 0x80 : 0x7f;
        bigInt.length = test.length;
        bigInt.digit = test.digit;
        EXPECT_EQ(load(&bigInt), test.expected) << test.length << " " << test.negative << " " << test.digit;
    }
}

TEST(AssemblyHelpers, TypeRangeBranches)
{
    struct Range {
        JSTypeRange range;
    } ranges[] = { { { StringType, StringType } }, { { static_cast<JSType>(0), SymbolType } }, { { StructureType, SymbolType } },
        { { Int8ArrayType, DataViewType } } };
    for (auto& test : ranges) {
        AssemblyHelpers jit;
        auto outside = jit.branchIfNotType(rdi, test.range);
        jit.move(AssemblyHelpers::TrustedImm32(1), rax);
        jit.ret();
        outside.link(&jit);
        jit.move(AssemblyHelpers::TrustedImm32(0), rax);
        jit.ret();
        ExecutablePage page;
        auto inRange = page.load<uint64_t (*)(const uint8_t*)>(jit);
        for (unsigned type = 0; type < 256; ++type) {
            uint8_t header[8] = {};
            header[JSCell::offsetOfTypeInfoType()] = static_cast<uint8_t>(type);
            bool expected = type >= test.range.first && type <= test.range.last;
            EXPECT_EQ(inRange(header), expected) << type;
        }
    }
}

TEST(AssemblyHelpers, PurifyNaN)
{
    AssemblyHelpers jit;
    jit.purifyNaN(xmm0, xmm1);
    jit.moveDoubleTo64(xmm1, rax);
    jit.ret();
    ExecutablePage page;
    auto purify = page.load<uint64_t (*)(double)>(jit);
    uint64_t canonical = 0x7ff8000000000000ull;
    struct Case {
        uint64_t input;
        uint64_t expected;
    } cases[] = {
        { 0x7ff8000000000000ull, canonical },
        { 0xfff8000000000000ull, canonical },
        { 0x7ff0000000000001ull, canonical },
        { 0xffffffffffffffffull, canonical },
        { std::bit_cast<uint64_t>(-0.0), std::bit_cast<uint64_t>(-0.0) },
        { std::bit_cast<uint64_t>(1.5), std::bit_cast<uint64_t>(1.5) },
        { 0x7ff0000000000000ull, 0x7ff0000000000000ull },
    };
    for (auto& test : cases)
        EXPECT_EQ(purify(std::bit_cast<double>(test.input)), test.expected) << std::hex << test.input;
}

TEST(AssemblyHelpersDeathTest, TypeRangeNeedsTheScratchRegister)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AssemblyHelpers jit;
            jit.setAllowScratchRegister(false);
            // The single compare needs no scratch register.
            jit.branchIfNotType(rax, { StringType, StringType });
            jit.branchIfNotType(rax, { StringType, SymbolType });
        },
        "");
}

} // namespace
} // namespace ZVN
