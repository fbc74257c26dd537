#include "ffi/FFISignature.h"
#include "ffi/FFISignatureRegistry.h"
#include "ffi/tests/unit/StandardErrorCapture.h"
#include "ktl/text/String.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/options/Options.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ZVN::FFI::Signature;
using ZVN::FFI::SignatureRegistry;
using ZVN::FFI::Type;

std::string text(const Signature& signature)
{
    KTL::CString utf8 = signature.toString().utf8();
    return std::string(utf8.data(), utf8.length());
}

RefPtr<Signature> make(std::vector<Type> arguments, Type returnType)
{
    return Signature::tryCreate(arguments, returnType);
}

TEST(FFISignature, EqualTypesGiveOneObject)
{
    auto a = make({ Type::Int32, Type::Double }, Type::Double);
    auto b = make({ Type::Int32, Type::Double }, Type::Double);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.get(), b.get());
    std::vector<Type> types { Type::Int32, Type::Double };
    EXPECT_EQ(SignatureRegistry::singleton().intern(types, Type::Double).ptr(), a.get());

    EXPECT_EQ(text(*a), "f64(i32,f64)");
    EXPECT_EQ(a->argumentCount(), 2u);
    EXPECT_EQ(a->slotCount(), 3u);
    EXPECT_EQ(a->slotBufferBytes(), 24u);
    EXPECT_EQ(a->argumentType(0), Type::Int32);
    EXPECT_EQ(a->argumentType(1), Type::Double);
    EXPECT_EQ(a->returnType(), Type::Double);

    // The return type and the argument order take part in identity.
    auto c = make({ Type::Int32, Type::Double }, Type::Float);
    auto d = make({ Type::Double, Type::Int32 }, Type::Double);
    ASSERT_TRUE(c && d);
    EXPECT_NE(c.get(), a.get());
    EXPECT_FALSE(*c == *a);
    EXPECT_EQ(text(*c), "f32(i32,f64)");
    EXPECT_NE(d.get(), a.get());
    EXPECT_FALSE(*d == *a);
    EXPECT_EQ(text(*d), "f64(f64,i32)");

    // A prefix of another signature's arguments is a different signature.
    auto prefix = make({ Type::Int32 }, Type::Double);
    ASSERT_TRUE(prefix);
    EXPECT_NE(prefix.get(), a.get());
}

TEST(FFISignature, EmptyAndFullArgumentLists)
{
    auto empty = make({}, Type::Void);
    ASSERT_TRUE(empty);
    EXPECT_EQ(text(*empty), "void()");
    EXPECT_EQ(empty->argumentCount(), 0u);
    EXPECT_EQ(empty->slotCount(), 1u);
    EXPECT_EQ(empty->slotBufferBytes(), 8u);
    EXPECT_TRUE(empty->arguments().empty());

    std::vector<Type> every { Type::Char, Type::Int8, Type::Uint8, Type::Int16, Type::Uint16, Type::Int32, Type::Uint32,
        Type::Int64, Type::Uint64, Type::Double, Type::Float, Type::Bool, Type::Pointer, Type::CString, Type::Int64Fast,
        Type::Uint64Fast, Type::Function, Type::JSValue, Type::Buffer, Type::BufferLength };
    auto all = Signature::tryCreate(every, Type::Char);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->argumentCount(), 20u);
    EXPECT_EQ(text(*all), "char(char,i8,u8,i16,u16,i32,u32,i64,u64,f64,f32,bool,ptr,cstring,i64_fast,u64_fast,function,jsvalue,buffer,buffer_length)");

    auto jsvalue = make({ Type::Int32, Type::JSValue }, Type::JSValue);
    ASSERT_TRUE(jsvalue);
    EXPECT_EQ(text(*jsvalue), "jsvalue(i32,jsvalue)");
}

TEST(FFISignature, RefusesWhatCannotBeCalled)
{
    std::vector<Type> thirtyTwo(32, Type::Int32);
    std::vector<Type> thirtyThree(33, Type::Int32);
    auto accepted = Signature::tryCreate(thirtyTwo, Type::Int64);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->argumentCount(), 32u);
    EXPECT_EQ(accepted->slotBufferBytes(), 264u);
    EXPECT_FALSE(Signature::tryCreate(thirtyThree, Type::Int64));

    struct Case {
        std::vector<Type> arguments;
        Type returnType;
        bool accepted;
    };
    const Case cases[] = {
        { { Type::Int32, Type::Void }, Type::Int32, false },
        { { Type::RESERVED_WasNapiEnv }, Type::Int32, false },
        { { static_cast<Type>(22) }, Type::Int32, false },
        { { Type::Int32 }, Type::Buffer, false },
        { { Type::Int32 }, Type::BufferLength, false },
        { { Type::Int32 }, Type::RESERVED_WasNapiEnv, false },
        { { Type::Int32 }, static_cast<Type>(22), false },
        { { Type::Pointer, Type::BufferLength }, Type::Uint64, true },
        { { Type::Buffer }, Type::Void, true },
        { { Type::Int32 }, Type::JSValue, true },
        { { Type::Int32 }, Type::Void, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(!!Signature::tryCreate(c.arguments, c.returnType), c.accepted) << static_cast<int>(c.returnType);
}

// The hash, worked out here from its definition with the compiler's own
// 128-bit arithmetic.
unsigned referenceHash(const std::vector<Type>& arguments, Type returnType)
{
    auto mix = [](uint64_t t) {
        unsigned __int128 product = static_cast<unsigned __int128>(t ^ 0x2d358dccaa6c78a5ull) * (t ^ 0x8bb84b93962eacc9ull);
        return static_cast<uint32_t>(static_cast<uint64_t>(product >> 64) ^ static_cast<uint64_t>(product));
    };
    auto pair = [](uint32_t a, uint32_t b) {
        uint32_t sum = a * 277951225u + b * 95187966u;
        return static_cast<uint32_t>((0x44628d7862706eull * sum) >> 32);
    };
    uint32_t h = pair(mix(static_cast<uint8_t>(returnType)), static_cast<uint32_t>(arguments.size()));
    for (Type type : arguments)
        h = pair(h, static_cast<uint8_t>(type));
    return h;
}

TEST(FFISignature, HashFollowsItsDefinition)
{
    const std::vector<std::pair<std::vector<Type>, Type>> cases {
        { {}, Type::Void },
        { { Type::Int32, Type::Double }, Type::Double },
        { { Type::Double, Type::Int32 }, Type::Double },
        { std::vector<Type>(32, Type::BufferLength), Type::Char },
    };
    for (const auto& [arguments, returnType] : cases) {
        auto signature = Signature::tryCreate(arguments, returnType);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->hash(), referenceHash(arguments, returnType));
        EXPECT_EQ(Signature::computeHash(arguments, returnType), signature->hash());
    }
}

// The 1,000 argument lists of the race: the index's base-20 digits as
// argument types, with a return type that no other test asks for.
std::vector<Type> raceArguments(unsigned index)
{
    static constexpr Type pool[] = { Type::Char, Type::Int8, Type::Uint8, Type::Int16, Type::Uint16, Type::Int32,
        Type::Uint32, Type::Int64, Type::Uint64, Type::Double, Type::Float, Type::Bool, Type::Pointer, Type::CString,
        Type::Int64Fast, Type::Uint64Fast, Type::Function, Type::JSValue, Type::Buffer, Type::BufferLength };
    std::vector<Type> arguments { Type::Uint16, Type::Uint16, Type::Uint16, Type::Uint16 };
    for (unsigned digits = index; digits; digits /= 20)
        arguments.push_back(pool[digits % 20]);
    arguments.push_back(pool[index % 20]);
    return arguments;
}

TEST(FFISignature, ThreadsRacingForTheSameTypesGetOneObject)
{
    constexpr unsigned signatureCount = 1000;
    constexpr unsigned threadCount = 8;
    std::vector<std::vector<Type>> lists;
    for (unsigned i = 0; i < signatureCount; ++i)
        lists.push_back(raceArguments(i));

    std::vector<std::vector<Signature*>> seen(threadCount, std::vector<Signature*>(signatureCount));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the lists from its own starting point, so
            // that first creations are spread over the threads.
            for (unsigned k = 0; k < signatureCount; ++k) {
                unsigned i = (k + t * (signatureCount / threadCount)) % signatureCount;
                auto signature = Signature::tryCreate(lists[i], Type::Uint16);
                seen[t][i] = signature.get();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<Signature*> distinct;
    for (unsigned i = 0; i < signatureCount; ++i) {
        ASSERT_NE(seen[0][i], nullptr);
        for (unsigned t = 1; t < threadCount; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]) << "list " << i << " thread " << t;
        EXPECT_TRUE(seen[0][i]->hasArguments(lists[i]));
        distinct.insert(seen[0][i]);
    }
    EXPECT_EQ(distinct.size(), signatureCount);
}

// Interning prints its verbose line once per new signature. Run in children
// so that the signature is new whatever ran before.
TEST(FFISignatureDeathTest, VerboseLinePrintedOncePerNewSignature)
{
    EXPECT_EXIT({
        ZVN::Options::verboseFFI() = true;
        RefPtr<Signature> first;
        RefPtr<Signature> second;
        std::string printed = standardErrorOf([&] {
            first = make({ Type::Int32, Type::Double }, Type::Double);
            second = make({ Type::Int32, Type::Double }, Type::Double);
        });
        _exit(first && first == second && printed == "FFI: interned signature f64(i32,f64)\n" ? 0 : 1);
    },
        testing::ExitedWithCode(0), "");

    EXPECT_EXIT({
        ZVN::Options::verboseFFI() = false;
        RefPtr<Signature> signature;
        std::string printed = standardErrorOf([&] { signature = make({ Type::Int32, Type::Double }, Type::Double); });
        _exit(signature && printed.empty() ? 0 : 1);
    },
        testing::ExitedWithCode(0), "");
}

} // namespace
