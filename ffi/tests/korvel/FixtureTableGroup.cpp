// testFixtureTable(): the table of native fixtures the other groups look
// functions up in, and a few fixtures called directly, without the FFI, to
// check the fixtures themselves.

#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"

#include <cmath>
#include <cstring>

namespace ZVN::Korvel {

using FFI::ffiTestFixtureNamed;
using FFI::NativeFixture;

void checkFixtureEntries(std::span<const NativeFixture> table)
{
    // Each lookup must find the entry itself: a later duplicate finds the
    // earlier one and fails.
    for (const NativeFixture& entry : table) {
        CHECK(entry.name);
        CHECK(entry.address);
        const NativeFixture* found = entry.name ? FFI::findNativeFixture(table, entry.name) : nullptr;
        CHECK(found == &entry);
    }
}

void testFixtureTable()
{
    checkFixtureEntries(FFI::nativeFixtures());
    CHECK(!ffiTestFixtureNamed("ffi_no_such_fixture"));

    const NativeFixture* addI32 = ffiTestFixtureNamed("ffi_add_i32");
    CHECK(addI32);
    if (addI32)
        CHECK(addI32->address == reinterpret_cast<void*>(ffi_add_i32));

    CHECK_EQ(ffi_add_i32(INT32_MAX, 1), INT32_MIN);
    CHECK_EQ(ffi_widen_i8(-1), -1);
    CHECK_EQ(ffi_widen_u8(255), 255);
    CHECK_EQ(ffi_sum_i32_x10(1, 1, 1, 1, 1, 1, 1, 1, 1, -1), 35);
    CHECK_EQ(ffi_bench_hash(const_cast<char*>("ab"), 2), 0x10061062u);
    static const uint8_t view[] = { 7, 8, 9 };
    CHECK_EQ(ffi_view_last_byte(const_cast<uint8_t*>(view), 3), 9);
    CHECK_EQ(ffi_view_last_byte(const_cast<uint8_t*>(view), 0), -1);
    CHECK_EQ(ffi_call_cb_reentrant([](int32_t x) { return x * 2; }, 3), 6);
    CHECK_EQ(ffi_strlen("hello"), 5u);
    CHECK(std::signbit(ffi_ret_neg_zero_f64()));
    CHECK_EQ(ffi_high_ptr(), reinterpret_cast<void*>(0x7fffdeadbee0));
    CHECK(!strcmp(ffi_bench_string(), "Hello, world!"));

    // Called directly with the platform's convention, both probes find the
    // stack aligned.
    CHECK_EQ(ffi_align_probe_0(), 1.0);
    CHECK_EQ(ffi_align_probe_9(1, 2, 3, 4, 5, 6, 7, 8, 9), 1.0);
    CHECK_EQ(ffi_canary_call([] {}), 0u);
}

} // namespace ZVN::Korvel
