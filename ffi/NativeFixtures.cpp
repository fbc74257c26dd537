#include "ffi/NativeFixtures.h"

#include "ktl/threading/Thread.h"

#include <bit>
#include <cstring>

extern "C" {

char ffi_echo_char(char value) { return value; }
int8_t ffi_echo_i8(int8_t value) { return value; }
uint8_t ffi_echo_u8(uint8_t value) { return value; }
int16_t ffi_echo_i16(int16_t value) { return value; }
uint16_t ffi_echo_u16(uint16_t value) { return value; }
int32_t ffi_echo_i32(int32_t value) { return value; }
uint32_t ffi_echo_u32(uint32_t value) { return value; }
int64_t ffi_echo_i64(int64_t value) { return value; }
uint64_t ffi_echo_u64(uint64_t value) { return value; }
float ffi_echo_f32(float value) { return value; }
double ffi_echo_f64(double value) { return value; }
bool ffi_echo_bool(bool value) { return value; }
void* ffi_echo_ptr(void* value) { return value; }
const char* ffi_echo_cstring(const char* value) { return value; }
uint64_t ffi_echo_jsvalue(uint64_t value) { return value; }

int64_t ffi_widen_char(char value) { return static_cast<signed char>(value); }
int64_t ffi_widen_i8(int8_t value) { return value; }
int64_t ffi_widen_u8(uint8_t value) { return value; }
int64_t ffi_widen_i16(int16_t value) { return value; }
int64_t ffi_widen_u16(uint16_t value) { return value; }

void* ffi_ret_null_ptr() { return nullptr; }
int64_t ffi_ret_neg_one_i64() { return -1; }
uint64_t ffi_ret_neg_one_u64() { return UINT64_MAX; }
float ffi_ret_nan_f32() { return std::bit_cast<float>(0x7fc00001u); }
double ffi_ret_impure_nan_f64() { return std::bit_cast<double>(0x7ff0000000000001ull); }
double ffi_ret_neg_zero_f64() { return std::bit_cast<double>(0x8000000000000000ull); }
float ffi_ret_denormal_f32() { return std::bit_cast<float>(1u); }
double ffi_ret_inf_f64() { return std::bit_cast<double>(0x7ff0000000000000ull); }

int32_t ffi_add_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
double ffi_add_f64(double a, double b) { return a + b; }
int64_t ffi_add_i64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
uint64_t ffi_add_u64(uint64_t a, uint64_t b) { return a + b; }
float ffi_add_f32(float a, float b) { return a + b; }

} // extern "C"

namespace {

// Sign-extended 64-bit sums cannot overflow for 16 arguments; the unsigned
// sum wraps the way the fixtures promise anyway.
template<typename... Values>
int64_t sumExtended(Values... values)
{
    uint64_t sum = 0;
    ((sum += static_cast<uint64_t>(static_cast<int64_t>(values))), ...);
    return static_cast<int64_t>(sum);
}

template<typename... Values>
double sumLeftToRight(Values... values)
{
    double sum = 0;
    bool first = true;
    auto add = [&](double value) {
        sum = first ? value : sum + value;
        first = false;
    };
    (add(values), ...);
    return sum;
}

double asDouble(int32_t value) { return value; }
double asDouble(int64_t value) { return static_cast<double>(value); }
double asDouble(uint64_t value) { return static_cast<double>(value); }
double asDouble(uint32_t value) { return value; }
double asDouble(int16_t value) { return value; }
double asDouble(uint16_t value) { return value; }
double asDouble(int8_t value) { return value; }
double asDouble(uint8_t value) { return value; }
double asDouble(char value) { return static_cast<signed char>(value); }
double asDouble(float value) { return value; }
double asDouble(double value) { return value; }
double asDouble(bool value) { return value ? 1 : 0; }
double asDouble(void* value) { return static_cast<double>(reinterpret_cast<uintptr_t>(value)); }

// a0 + 2 a1 + 3 a2 + ..., every term a double, added left to right.
template<typename... Values>
double weightedSum(Values... values)
{
    double sum = 0;
    double weight = 1;
    bool first = true;
    auto add = [&](double value) {
        double term = weight * value;
        sum = first ? term : sum + term;
        first = false;
        weight += 1;
    };
    (add(asDouble(values)), ...);
    return sum;
}

const char s_benchString[] = "Hello, world!";

} // namespace

extern "C" {

int64_t ffi_sum_i32_0() { return 0; }
int64_t ffi_sum_i32_1(int32_t a) { return a; }
int64_t ffi_sum_i32_2(int32_t a, int32_t b) { return sumExtended(a, b); }
int64_t ffi_sum_i32_4(int32_t a, int32_t b, int32_t c, int32_t d) { return sumExtended(a, b, c, d); }
int64_t ffi_sum_i32_6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    return sumExtended(a, b, c, d, e, f);
}
int64_t ffi_sum_i32_7(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g)
{
    return sumExtended(a, b, c, d, e, f, g);
}
int64_t ffi_sum_i32_8(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h)
{
    return sumExtended(a, b, c, d, e, f, g, h);
}
int64_t ffi_sum_i32_9(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i)
{
    return sumExtended(a, b, c, d, e, f, g, h, i);
}
int64_t ffi_sum_i32_12(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
    int32_t i, int32_t j, int32_t k, int32_t l)
{
    return sumExtended(a, b, c, d, e, f, g, h, i, j, k, l);
}
int64_t ffi_sum_i32_16(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
    int32_t i, int32_t j, int32_t k, int32_t l, int32_t m, int32_t n, int32_t o, int32_t p)
{
    return sumExtended(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
}

double ffi_sum_f64_1(double a) { return a; }
double ffi_sum_f64_2(double a, double b) { return sumLeftToRight(a, b); }
double ffi_sum_f64_7(double a, double b, double c, double d, double e, double f, double g)
{
    return sumLeftToRight(a, b, c, d, e, f, g);
}
double ffi_sum_f64_8(double a, double b, double c, double d, double e, double f, double g, double h)
{
    return sumLeftToRight(a, b, c, d, e, f, g, h);
}
double ffi_sum_f64_9(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    return sumLeftToRight(a, b, c, d, e, f, g, h, i);
}
double ffi_sum_f64_12(double a, double b, double c, double d, double e, double f, double g, double h, double i,
    double j, double k, double l)
{
    return sumLeftToRight(a, b, c, d, e, f, g, h, i, j, k, l);
}

int64_t ffi_sum_u8_10(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h,
    uint8_t i, uint8_t j)
{
    return sumExtended(a, b, c, d, e, f, g, h, i, j);
}
int64_t ffi_sum_u8_12(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h,
    uint8_t i, uint8_t j, uint8_t k, uint8_t l)
{
    return sumExtended(a, b, c, d, e, f, g, h, i, j, k, l);
}
int64_t ffi_sum_i16_10(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f, int16_t g, int16_t h,
    int16_t i, int16_t j)
{
    return sumExtended(a, b, c, d, e, f, g, h, i, j);
}
int64_t ffi_sum_i16_12(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f, int16_t g, int16_t h,
    int16_t i, int16_t j, int16_t k, int16_t l)
{
    return sumExtended(a, b, c, d, e, f, g, h, i, j, k, l);
}

double ffi_mix_1(int32_t a, double b, int64_t c, float d, void* e, uint8_t f, double g, int16_t h, double i, int32_t j)
{
    return weightedSum(a, b, c, d, e, f, g, h, i, j);
}
double ffi_mix_2(float a, int32_t b, float c, int32_t d, float e, int32_t f, float g, int32_t h, float i, int32_t j)
{
    return weightedSum(a, b, c, d, e, f, g, h, i, j);
}
double ffi_mix_3(double a, double b, double c, double d, double e, double f, double g, double h, int32_t i)
{
    return weightedSum(a, b, c, d, e, f, g, h, i);
}
double ffi_mix_4(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, double g, int64_t h, double i)
{
    return weightedSum(a, b, c, d, e, f, g, h, i);
}
double ffi_mix_5(uint8_t a, int8_t b, uint16_t c, int16_t d, uint32_t e, int32_t f, uint64_t g, int64_t h)
{
    return weightedSum(a, b, c, d, e, f, g, h);
}
double ffi_mix_6(bool a, bool b, int32_t c, bool d, double e, bool f, float g, bool h, bool i, bool j, bool k, bool l,
    bool m)
{
    return weightedSum(a, b, c, d, e, f, g, h, i, j, k, l, m);
}
double ffi_mix_7(void* a, char b, void* c, char d, void* e, char f, void* g, char h, void* i, char j)
{
    return weightedSum(a, b, c, d, e, f, g, h, i, j);
}
double ffi_mix_8(float a, double b, float c, double d, float e, double f, float g, double h, float i, double j, float k,
    double l)
{
    return weightedSum(a, b, c, d, e, f, g, h, i, j, k, l);
}

void ffi_ptr_write_u32(void* address, uint32_t value) { memcpy(address, &value, sizeof(value)); }
uint32_t ffi_ptr_read_u32(void* address)
{
    uint32_t value;
    memcpy(&value, address, sizeof(value));
    return value;
}
uint64_t ffi_strlen(const char* string) { return strlen(string); }
void* ffi_ptr_identity(void* value) { return value; }
void* ffi_high_ptr() { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x7fffdeadbee0)); }

int64_t ffi_view_byte_length(void*, uint64_t length) { return static_cast<int64_t>(length); }
int32_t ffi_view_last_byte(void* data, uint64_t length)
{
    if (!length)
        return -1;
    return static_cast<const uint8_t*>(data)[length - 1];
}

void ffi_bench_noop() { }
const char* ffi_bench_string() { return s_benchString; }
uint32_t ffi_bench_hash(void* data, uint32_t length)
{
    auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t hash = 0;
    for (uint32_t i = 0; i < length; ++i)
        hash = hash * 0x10001000u + bytes[i];
    return hash;
}

int32_t ffi_call_cb_i32(int32_t (*function)(int32_t), int32_t value) { return function(value); }
double ffi_call_cb_f64_x8(double (*function)(double, double, double, double, double, double, double, double), double a,
    double b, double c, double d, double e, double f, double g, double h)
{
    return function(a, b, c, d, e, f, g, h);
}
double ffi_call_cb_mix(double (*function)(int32_t, double, int64_t, float, void*), int32_t a, double b, int64_t c,
    float d, void* e)
{
    return function(a, b, c, d, e);
}
void ffi_call_cb_void(void (*function)()) { function(); }
int32_t ffi_call_cb_reentrant(int32_t (*function)(int32_t), int32_t count)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += static_cast<uint32_t>(function(i));
    return static_cast<int32_t>(sum);
}
int64_t ffi_call_cb_i32_x9(int64_t (*function)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t),
    int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i)
{
    return function(a, b, c, d, e, f, g, h, i);
}
double ffi_call_cb_f64_x9(double (*function)(double, double, double, double, double, double, double, double, double),
    double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    return function(a, b, c, d, e, f, g, h, i);
}
int64_t ffi_call_cb_u8_x10(int64_t (*function)(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                               uint8_t, uint8_t),
    uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h, uint8_t i, uint8_t j)
{
    return function(a, b, c, d, e, f, g, h, i, j);
}
int64_t ffi_call_cb_ret_i8(int8_t (*function)()) { return function(); }
int64_t ffi_call_cb_ret_u8(uint8_t (*function)()) { return function(); }
int64_t ffi_call_cb_ret_i64(int64_t (*function)()) { return function(); }
uint64_t ffi_call_cb_ret_u64(uint64_t (*function)()) { return function(); }
int32_t ffi_call_cb_ret_bool(bool (*function)())
{
    // The callee's whole result byte counts, not only its lowest bit.
    auto byteResult = reinterpret_cast<uint8_t (*)()>(reinterpret_cast<void*>(function));
    return byteResult() ? 10 : 20;
}
float ffi_call_cb_ret_f32(float (*function)()) { return function(); }
double ffi_call_cb_ret_f64(double (*function)()) { return function(); }
const char* ffi_call_cb_ret_cstring(const char* (*function)()) { return function(); }
void* ffi_call_cb_ret_ptr(void* (*function)()) { return function(); }
uint32_t ffi_call_cb_then_read_u32(void (*function)(), void* address)
{
    function();
    uint32_t value;
    memcpy(&value, address, sizeof(value));
    return value;
}

int64_t ffi_sum_i32_x10(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
    int32_t i, int32_t j)
{
    const int32_t values[] = { a, b, c, d, e, f, g, h, i, j };
    uint64_t sum = 0;
    for (unsigned k = 0; k < 10; ++k)
        sum += static_cast<uint64_t>(k + 1) * static_cast<uint64_t>(static_cast<int64_t>(values[k]));
    return static_cast<int64_t>(sum);
}

void ffi_call_cb_from_thread(void (*function)(int32_t, int64_t, int64_t, double), int32_t a, int64_t b, int64_t c,
    double d)
{
    // The caller blocks until the call on the other thread has finished; a
    // callback entry takes the engine's API lock there, so the caller must
    // not hold it.
    Ref<KTL::Thread> thread = KTL::Thread::create("ffi-cb-from-thread"_s, [=] { function(a, b, c, d); });
    thread->waitForCompletion();
}

} // extern "C"

namespace ZVN::FFI {

#define FIXTURE(name)                          \
    {                                          \
#name, reinterpret_cast < void*>(name) \
    }

static const NativeFixture s_nativeFixtures[] = {
    FIXTURE(ffi_echo_char),
    FIXTURE(ffi_echo_i8),
    FIXTURE(ffi_echo_u8),
    FIXTURE(ffi_echo_i16),
    FIXTURE(ffi_echo_u16),
    FIXTURE(ffi_echo_i32),
    FIXTURE(ffi_echo_u32),
    FIXTURE(ffi_echo_i64),
    FIXTURE(ffi_echo_u64),
    FIXTURE(ffi_echo_f32),
    FIXTURE(ffi_echo_f64),
    FIXTURE(ffi_echo_bool),
    FIXTURE(ffi_echo_ptr),
    FIXTURE(ffi_echo_cstring),
    FIXTURE(ffi_echo_jsvalue),
    FIXTURE(ffi_widen_char),
    FIXTURE(ffi_widen_i8),
    FIXTURE(ffi_widen_u8),
    FIXTURE(ffi_widen_i16),
    FIXTURE(ffi_widen_u16),
    FIXTURE(ffi_ret_null_ptr),
    FIXTURE(ffi_ret_two_as_bool),
    FIXTURE(ffi_ret_neg_one_i8),
    FIXTURE(ffi_ret_neg_one_i16),
    FIXTURE(ffi_ret_neg_one_i32),
    FIXTURE(ffi_ret_neg_one_i64),
    FIXTURE(ffi_ret_neg_one_u8),
    FIXTURE(ffi_ret_neg_one_u16),
    FIXTURE(ffi_ret_neg_one_u32),
    FIXTURE(ffi_ret_neg_one_u64),
    FIXTURE(ffi_ret_nan_f32),
    FIXTURE(ffi_ret_impure_nan_f64),
    FIXTURE(ffi_ret_neg_zero_f64),
    FIXTURE(ffi_ret_denormal_f32),
    FIXTURE(ffi_ret_inf_f64),
    FIXTURE(ffi_add_i32),
    FIXTURE(ffi_add_f64),
    FIXTURE(ffi_add_i64),
    FIXTURE(ffi_add_u64),
    FIXTURE(ffi_add_f32),
    FIXTURE(ffi_sum_i32_0),
    FIXTURE(ffi_sum_i32_1),
    FIXTURE(ffi_sum_i32_2),
    FIXTURE(ffi_sum_i32_4),
    FIXTURE(ffi_sum_i32_6),
    FIXTURE(ffi_sum_i32_7),
    FIXTURE(ffi_sum_i32_8),
    FIXTURE(ffi_sum_i32_9),
    FIXTURE(ffi_sum_i32_12),
    FIXTURE(ffi_sum_i32_16),
    FIXTURE(ffi_sum_f64_1),
    FIXTURE(ffi_sum_f64_2),
    FIXTURE(ffi_sum_f64_7),
    FIXTURE(ffi_sum_f64_8),
    FIXTURE(ffi_sum_f64_9),
    FIXTURE(ffi_sum_f64_12),
    FIXTURE(ffi_sum_u8_10),
    FIXTURE(ffi_sum_u8_12),
    FIXTURE(ffi_sum_i16_10),
    FIXTURE(ffi_sum_i16_12),
    FIXTURE(ffi_mix_1),
    FIXTURE(ffi_mix_2),
    FIXTURE(ffi_mix_3),
    FIXTURE(ffi_mix_4),
    FIXTURE(ffi_mix_5),
    FIXTURE(ffi_mix_6),
    FIXTURE(ffi_mix_7),
    FIXTURE(ffi_mix_8),
    FIXTURE(ffi_ptr_write_u32),
    FIXTURE(ffi_ptr_read_u32),
    FIXTURE(ffi_strlen),
    FIXTURE(ffi_ptr_identity),
    FIXTURE(ffi_high_ptr),
    FIXTURE(ffi_view_byte_length),
    FIXTURE(ffi_view_last_byte),
    FIXTURE(ffi_bench_noop),
    FIXTURE(ffi_bench_string),
    FIXTURE(ffi_bench_hash),
    FIXTURE(ffi_call_cb_i32),
    FIXTURE(ffi_call_cb_f64_x8),
    FIXTURE(ffi_call_cb_mix),
    FIXTURE(ffi_call_cb_void),
    FIXTURE(ffi_call_cb_reentrant),
    FIXTURE(ffi_call_cb_i32_x9),
    FIXTURE(ffi_call_cb_f64_x9),
    FIXTURE(ffi_call_cb_u8_x10),
    FIXTURE(ffi_call_cb_ret_i8),
    FIXTURE(ffi_call_cb_ret_u8),
    FIXTURE(ffi_call_cb_ret_i64),
    FIXTURE(ffi_call_cb_ret_u64),
    FIXTURE(ffi_call_cb_ret_bool),
    FIXTURE(ffi_call_cb_ret_f32),
    FIXTURE(ffi_call_cb_ret_f64),
    FIXTURE(ffi_call_cb_ret_cstring),
    FIXTURE(ffi_call_cb_ret_ptr),
    FIXTURE(ffi_call_cb_then_read_u32),
    FIXTURE(ffi_canary_call),
    FIXTURE(ffi_sum_i32_x10),
    FIXTURE(ffi_call_cb_from_thread),
    FIXTURE(ffi_align_probe_0),
    FIXTURE(ffi_align_probe_9),
};

#undef FIXTURE

static_assert(std::size(s_nativeFixtures) == 101);

std::span<const NativeFixture> nativeFixtures()
{
    return s_nativeFixtures;
}

const NativeFixture* findNativeFixture(std::span<const NativeFixture> table, const char* name)
{
    for (const NativeFixture& fixture : table) {
        if (fixture.name && !strcmp(fixture.name, name))
            return &fixture;
    }
    return nullptr;
}

const NativeFixture* ffiTestFixtureNamed(const char* name)
{
    return findNativeFixture(s_nativeFixtures, name);
}

} // namespace ZVN::FFI
