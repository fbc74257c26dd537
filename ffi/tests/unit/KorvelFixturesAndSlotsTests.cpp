#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/SlotValues.h"
#include "ffi/tests/unit/KorvelTestSupport.h"
#include "ktl/threading/Thread.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace ZVN::Korvel;
using ZVN::FFI::NativeFixture;
using ZVN::FFI::Type;

using KorvelFixtureWalk = KorvelCountersTest;

void fixtureA() { }
void fixtureB() { }

TEST_F(KorvelFixtureWalk, DuplicatesAndMissingFieldsFailOnlyTheirOwnEntries)
{
    const NativeFixture table[] = {
        { "a", reinterpret_cast<void*>(fixtureA) },
        { "b", reinterpret_cast<void*>(fixtureB) },
        { "a", reinterpret_cast<void*>(fixtureB) },
        { nullptr, reinterpret_cast<void*>(fixtureA) },
        { "c", nullptr },
    };
    testing::internal::CaptureStderr();
    checkFixtureEntries(table);
    std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    EXPECT_EQ(s_checkCount, 15u);
    // The duplicate's lookup finds the first "a"; the nameless entry finds
    // nothing; the entry without an address fails only that check.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(s_failureCount, 4u);
    const char* endings[] = { ": found == &entry", ": entry.name", ": found == &entry", ": entry.address" };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("    FAIL: ", 0), 0u) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(endings[i])) << lines[i];
    }
}

TEST(NativeFixtures, TableNamesEveryFixtureOnceInItsOrder)
{
    auto table = ZVN::FFI::nativeFixtures();
    ASSERT_EQ(table.size(), 101u);
    EXPECT_STREQ(table[0].name, "ffi_echo_char");
    EXPECT_STREQ(table[21].name, "ffi_ret_two_as_bool");
    EXPECT_STREQ(table[96].name, "ffi_canary_call");
    EXPECT_STREQ(table[100].name, "ffi_align_probe_9");
    EXPECT_EQ(table[96].address, reinterpret_cast<void*>(ffi_canary_call));
    std::set<std::string> names;
    for (const NativeFixture& fixture : table)
        names.insert(fixture.name);
    EXPECT_EQ(names.size(), 101u);
    EXPECT_EQ(ZVN::FFI::ffiTestFixtureNamed("ffi_bench_hash"), &table[77]);
}

TEST(NativeFixtures, CallbackFixturesPassTheirArgumentsAndWidenResults)
{
    EXPECT_EQ(ffi_call_cb_ret_i8(staticCbRetI8), -3);
    EXPECT_EQ(ffi_call_cb_ret_u8(staticCbRetU8), 255);
    EXPECT_EQ(ffi_call_cb_ret_bool(staticCbRetBool), 10);
    EXPECT_EQ(ffi_call_cb_ret_bool([] { return false; }), 20);
    EXPECT_EQ(ffi_call_cb_i32(staticCbI32, INT32_MAX), static_cast<int32_t>(0x7ffffffeu));
    EXPECT_EQ(ffi_call_cb_reentrant([](int32_t x) { return x + 100; }, 0), 0);
    EXPECT_EQ(ffi_call_cb_reentrant([](int32_t x) { return x + 100; }, -4), 0);
    EXPECT_EQ(ffi_call_cb_reentrant([](int32_t x) { return x + 100; }, 4), 406);
    EXPECT_EQ(ffi_call_cb_mix(staticCbMix, 1, 0.5, -2, 0.25f, reinterpret_cast<void*>(2)), 1 + 1.0 - 6 + 1.0 + 10);
    uint32_t word = 5;
    static uint32_t* s_word;
    s_word = &word;
    EXPECT_EQ(ffi_call_cb_then_read_u32([] { *s_word = 77; }, &word), 77u);
}

struct ThreadCall {
    int32_t a;
    int64_t b;
    int64_t c;
    double d;
    std::string threadName;
    std::thread::id thread;
};
ThreadCall s_threadCall;

TEST(NativeFixtures, ThreadFixtureCallsOnANamedThreadAndWaits)
{
    s_threadCall = {};
    ffi_call_cb_from_thread([](int32_t a, int64_t b, int64_t c, double d) {
        s_threadCall = { a, b, c, d, KTL::Thread::current().name(), std::this_thread::get_id() };
    },
        -1, INT64_MIN, 3, 2.5);
    // Joined: the call's effects are all visible once the fixture returns.
    EXPECT_EQ(s_threadCall.a, -1);
    EXPECT_EQ(s_threadCall.b, INT64_MIN);
    EXPECT_EQ(s_threadCall.c, 3);
    EXPECT_EQ(s_threadCall.d, 2.5);
    EXPECT_EQ(s_threadCall.threadName, "ffi-cb-from-thread");
    EXPECT_NE(s_threadCall.thread, std::this_thread::get_id());
}

TEST(KorvelSlotValues, CanonicalSlotsFollowTheTypeWidthAndSignedness)
{
    struct Case {
        Type type;
        uint64_t value;
        uint64_t slot;
    } cases[] = {
        { Type::Char, 0x1234567890abcd80, 0xffffffffffffff80 },
        { Type::Int8, 0x7f, 0x7f },
        { Type::Uint8, 0xffffffffffffff80, 0x80 },
        { Type::Int16, 0x8000, 0xffffffffffff8000 },
        { Type::Uint16, 0xffffffffffff8000, 0x8000 },
        { Type::Int32, 0x80000000, 0xffffffff80000000 },
        { Type::Uint32, 0xffffffff80000000, 0x80000000 },
        { Type::Float, 0xffffffff7fc00001, 0x7fc00001 },
        { Type::Bool, 0x100, 0 },
        { Type::Bool, 0x102, 1 },
        { Type::Double, 0xfff0000000000001, 0xfff0000000000001 },
        { Type::JSValue, 0xdeadbeefcafebabe, 0xdeadbeefcafebabe },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(canonicalSlot(testCase.type, testCase.value), testCase.slot) << static_cast<int>(testCase.type);
}

TEST(KorvelSlotValues, DrawsAreInSlotFormAndReachTheEdges)
{
    WeakRandom random(0xf00dfeed);
    const Type types[] = { Type::Char, Type::Int8, Type::Uint8, Type::Int16, Type::Uint16, Type::Int32, Type::Uint32,
        Type::Float, Type::Bool };
    std::set<uint64_t> int32Values;
    for (unsigned i = 0; i < 4000; ++i) {
        for (Type type : types) {
            uint64_t slot = randomSlotValue(type, random);
            ASSERT_EQ(canonicalSlot(type, slot), slot) << static_cast<int>(type);
            if (type == Type::Int32)
                int32Values.insert(slot);
        }
    }
    EXPECT_TRUE(int32Values.contains(0xffffffff80000000));
    EXPECT_TRUE(int32Values.contains(0xffffffffedcba988));

    // Table draws of strings are null or one of the driver's five strings;
    // the raw draws, which are never read, practically never repeat.
    std::map<uint64_t, unsigned> counts;
    for (unsigned i = 0; i < 2000; ++i)
        ++counts[randomSlotValue(Type::CString, random)];
    unsigned nulls = counts[0];
    std::set<std::string> strings;
    for (auto [slot, count] : counts) {
        if (slot && count >= 5)
            strings.insert(reinterpret_cast<const char*>(slot));
    }
    EXPECT_EQ(strings, (std::set<std::string> { "", "a", "hello", "0123456789", "h\xc3\xa9!" }));
    EXPECT_GT(nulls, 0u);
}

} // namespace
