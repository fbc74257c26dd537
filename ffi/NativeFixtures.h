#pragma once

// Native functions for checking the FFI: each does something small whose
// result follows from its arguments alone, so that a misplaced argument, a
// wrong widening, a lost result bit or a clobbered register shows in the
// result. They are plain System V functions with C names, found by name in
// one read-only table.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ZVN::FFI {

struct NativeFixture {
    const char* name;
    void* address;
};

// The whole table, in its fixed order.
std::span<const NativeFixture> nativeFixtures();

// The first entry of the table whose name equals name byte for byte, or null.
const NativeFixture* ffiTestFixtureNamed(const char* name);
// The same search in any table; entries without a name match nothing.
const NativeFixture* findNativeFixture(std::span<const NativeFixture>, const char* name);

} // namespace ZVN::FFI

extern "C" {

char ffi_echo_char(char);
int8_t ffi_echo_i8(int8_t);
uint8_t ffi_echo_u8(uint8_t);
int16_t ffi_echo_i16(int16_t);
uint16_t ffi_echo_u16(uint16_t);
int32_t ffi_echo_i32(int32_t);
uint32_t ffi_echo_u32(uint32_t);
int64_t ffi_echo_i64(int64_t);
uint64_t ffi_echo_u64(uint64_t);
float ffi_echo_f32(float);
double ffi_echo_f64(double);
bool ffi_echo_bool(bool);
void* ffi_echo_ptr(void*);
const char* ffi_echo_cstring(const char*);
uint64_t ffi_echo_jsvalue(uint64_t);
int64_t ffi_widen_char(char);
int64_t ffi_widen_i8(int8_t);
int64_t ffi_widen_u8(uint8_t);
int64_t ffi_widen_i16(int16_t);
int64_t ffi_widen_u16(uint16_t);
void* ffi_ret_null_ptr();
// Written in assembly: the narrow results leave the rest of rax nonzero.
bool ffi_ret_two_as_bool();
int8_t ffi_ret_neg_one_i8();
int16_t ffi_ret_neg_one_i16();
int32_t ffi_ret_neg_one_i32();
int64_t ffi_ret_neg_one_i64();
uint8_t ffi_ret_neg_one_u8();
uint16_t ffi_ret_neg_one_u16();
uint32_t ffi_ret_neg_one_u32();
uint64_t ffi_ret_neg_one_u64();
float ffi_ret_nan_f32();
double ffi_ret_impure_nan_f64();
double ffi_ret_neg_zero_f64();
float ffi_ret_denormal_f32();
double ffi_ret_inf_f64();
int32_t ffi_add_i32(int32_t, int32_t);
double ffi_add_f64(double, double);
int64_t ffi_add_i64(int64_t, int64_t);
uint64_t ffi_add_u64(uint64_t, uint64_t);
float ffi_add_f32(float, float);
int64_t ffi_sum_i32_0();
int64_t ffi_sum_i32_1(int32_t);
int64_t ffi_sum_i32_2(int32_t, int32_t);
int64_t ffi_sum_i32_4(int32_t, int32_t, int32_t, int32_t);
int64_t ffi_sum_i32_6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int64_t ffi_sum_i32_7(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int64_t ffi_sum_i32_8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int64_t ffi_sum_i32_9(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int64_t ffi_sum_i32_12(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t, int32_t);
int64_t ffi_sum_i32_16(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
double ffi_sum_f64_1(double);
double ffi_sum_f64_2(double, double);
double ffi_sum_f64_7(double, double, double, double, double, double, double);
double ffi_sum_f64_8(double, double, double, double, double, double, double, double);
double ffi_sum_f64_9(double, double, double, double, double, double, double, double, double);
double ffi_sum_f64_12(double, double, double, double, double, double, double, double, double, double, double, double);
int64_t ffi_sum_u8_10(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t);
int64_t ffi_sum_u8_12(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
    uint8_t, uint8_t);
int64_t ffi_sum_i16_10(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t);
int64_t ffi_sum_i16_12(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
    int16_t, int16_t);
double ffi_mix_1(int32_t, double, int64_t, float, void*, uint8_t, double, int16_t, double, int32_t);
double ffi_mix_2(float, int32_t, float, int32_t, float, int32_t, float, int32_t, float, int32_t);
double ffi_mix_3(double, double, double, double, double, double, double, double, int32_t);
double ffi_mix_4(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, double, int64_t, double);
double ffi_mix_5(uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t);
double ffi_mix_6(bool, bool, int32_t, bool, double, bool, float, bool, bool, bool, bool, bool, bool);
double ffi_mix_7(void*, char, void*, char, void*, char, void*, char, void*, char);
double ffi_mix_8(float, double, float, double, float, double, float, double, float, double, float, double);
void ffi_ptr_write_u32(void*, uint32_t);
uint32_t ffi_ptr_read_u32(void*);
uint64_t ffi_strlen(const char*);
void* ffi_ptr_identity(void*);
void* ffi_high_ptr();
int64_t ffi_view_byte_length(void* data, uint64_t length);
int32_t ffi_view_last_byte(void* data, uint64_t length);
void ffi_bench_noop();
const char* ffi_bench_string();
uint32_t ffi_bench_hash(void* data, uint32_t length);
int32_t ffi_call_cb_i32(int32_t (*)(int32_t), int32_t);
double ffi_call_cb_f64_x8(double (*)(double, double, double, double, double, double, double, double), double, double,
    double, double, double, double, double, double);
double ffi_call_cb_mix(double (*)(int32_t, double, int64_t, float, void*), int32_t, double, int64_t, float, void*);
void ffi_call_cb_void(void (*)());
int32_t ffi_call_cb_reentrant(int32_t (*)(int32_t), int32_t count);
int64_t ffi_call_cb_i32_x9(int64_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
double ffi_call_cb_f64_x9(double (*)(double, double, double, double, double, double, double, double, double), double,
    double, double, double, double, double, double, double, double);
int64_t ffi_call_cb_u8_x10(int64_t (*)(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                               uint8_t),
    uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t);
int64_t ffi_call_cb_ret_i8(int8_t (*)());
int64_t ffi_call_cb_ret_u8(uint8_t (*)());
int64_t ffi_call_cb_ret_i64(int64_t (*)());
uint64_t ffi_call_cb_ret_u64(uint64_t (*)());
int32_t ffi_call_cb_ret_bool(bool (*)());
float ffi_call_cb_ret_f32(float (*)());
double ffi_call_cb_ret_f64(double (*)());
const char* ffi_call_cb_ret_cstring(const char* (*)());
void* ffi_call_cb_ret_ptr(void* (*)());
uint32_t ffi_call_cb_then_read_u32(void (*)(), void*);
// Written in assembly. Bit k of the result is set when the callee changed
// callee-saved register k of rbx, r12, r13, r14, r15; 0 when it kept them all.
uint32_t ffi_canary_call(void (*)());
int64_t ffi_sum_i32_x10(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
void ffi_call_cb_from_thread(void (*)(int32_t, int64_t, int64_t, double), int32_t, int64_t, int64_t, double);
// Written in assembly: an aligned vector store and load of 1.0 in their own
// frame, so that a caller that misaligned the stack faults.
double ffi_align_probe_0();
double ffi_align_probe_9(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

} // extern "C"
