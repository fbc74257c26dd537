#include "ffi/tests/korvel/SlotValues.h"

namespace ZVN::Korvel {

using FFI::Type;

uint32_t s_staticCbVoidCount = 0;
uint64_t s_staticCbPtrTarget = 0;
uint32_t words[8];

namespace {

// Two distinct objects whose addresses are function and buffer edge values.
uint64_t s_edgeObjectA;
uint64_t s_edgeObjectB;

const char* const s_edgeStrings[] = { "", "a", "hello", "0123456789", "h\xc3\xa9!" };

constexpr uint64_t signExtended(int64_t value)
{
    return static_cast<uint64_t>(value);
}

template<size_t size>
uint64_t pickBelow(const uint64_t (&values)[size], WeakRandom& random)
{
    return values[random.getUint32(size)];
}

template<size_t size>
uint64_t pickByLowBits(const uint64_t (&values)[size], WeakRandom& random)
{
    static_assert(size == 8);
    return values[random.getUint64() & 7];
}

} // namespace

uint64_t canonicalSlot(Type type, uint64_t value)
{
    switch (type) {
    case Type::Char:
    case Type::Int8:
        return signExtended(static_cast<int8_t>(value));
    case Type::Uint8:
        return static_cast<uint8_t>(value);
    case Type::Int16:
        return signExtended(static_cast<int16_t>(value));
    case Type::Uint16:
        return static_cast<uint16_t>(value);
    case Type::Int32:
        return signExtended(static_cast<int32_t>(value));
    case Type::Uint32:
    case Type::Float:
        return static_cast<uint32_t>(value);
    case Type::Bool:
        return static_cast<uint8_t>(value) ? 1 : 0;
    default:
        return value;
    }
}

uint64_t randomSlotValue(Type type, WeakRandom& random)
{
    if (random.getUint32() > 0xb3333332)
        return canonicalSlot(type, random.getUint64());

    static const uint64_t int8Edges[] = {
        0,
        1,
        signExtended(-1),
        127,
        signExtended(-128),
        64,
        signExtended(-64),
        100,
    };
    static const uint64_t uint8Edges[] = { 0, 1, 255, 128, 127, 200 };
    static const uint64_t int16Edges[] = {
        0,
        1,
        signExtended(-1),
        32767,
        signExtended(-32768),
        4660,
        signExtended(-4660),
    };
    static const uint64_t uint16Edges[] = { 0, 1, 65535, 32768, 32767, 4660 };
    static const uint64_t int32Edges[] = {
        0,
        1,
        signExtended(-1),
        0x7fffffff,
        signExtended(INT32_MIN),
        0x12345678,
        signExtended(static_cast<int32_t>(0xedcba988)),
        0x10000,
    };
    static const uint64_t uint32Edges[] = { 0, 1, 0xffffffff, 0x80000000, 0x7fffffff, 0x9abcdef0 };
    static const uint64_t int64Edges[] = {
        0,
        1,
        0xffffffffffffffff,
        0x8000000000000000,
        0x7fffffffffffffff,
        0x0123456789abcdef,
        0xffffffff80000000,
        0xffffffff,
        0x20000000000000,
        0xdeadbeefcafebabe,
    };
    static const uint64_t doubleEdges[] = {
        0,
        0x8000000000000000,
        0x3ff8000000000000,
        0xbff8000000000000,
        0x7ff0000000000000,
        0xfff0000000000000,
        0x7fefffffffffffff,
        0x1,
        0x4340000000000000,
        0x7ff8000000000001,
        0x400921fb54442d18,
    };
    static const uint64_t floatEdges[] = {
        0,
        0x80000000,
        0x3fc00000,
        0xbfc00000,
        0x7f800000,
        0xff800000,
        0x7f7fffff,
        0x1,
        0x7fc00001,
        0x40200000,
    };
    static const uint64_t addressEdges[] = {
        0,
        0x7fffdeadbee0,
        0xffffffffffffffff,
        0x1000,
        reinterpret_cast<uintptr_t>(&s_edgeObjectA),
        reinterpret_cast<uintptr_t>(&s_edgeObjectB),
    };

    switch (type) {
    case Type::Char:
    case Type::Int8:
        return pickByLowBits(int8Edges, random);
    case Type::Uint8:
        return pickBelow(uint8Edges, random);
    case Type::Int16:
        return pickBelow(int16Edges, random);
    case Type::Uint16:
        return pickBelow(uint16Edges, random);
    case Type::Int32:
        return pickByLowBits(int32Edges, random);
    case Type::Uint32:
        return pickBelow(uint32Edges, random);
    case Type::Int64:
    case Type::Uint64:
    case Type::Int64Fast:
    case Type::Uint64Fast:
    case Type::BufferLength:
        return pickBelow(int64Edges, random);
    case Type::Double:
        return pickBelow(doubleEdges, random);
    case Type::Float:
        return pickBelow(floatEdges, random);
    case Type::Bool:
        return random.getUint64() & 1;
    case Type::Pointer:
    case Type::CString:
        if (!random.getUint32(6))
            return 0;
        return reinterpret_cast<uintptr_t>(s_edgeStrings[random.getUint32(5)]);
    case Type::Function:
    case Type::RESERVED_WasNapiEnv:
    case Type::Buffer:
        return pickBelow(addressEdges, random);
    case Type::JSValue:
        return random.getUint64();
    default:
        return 0;
    }
}

int32_t staticCbI32(int32_t x)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) * 3u + 1u);
}

double staticCbF64x8(double a, double b, double c, double d, double e, double f, double g, double h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double staticCbMix(int32_t a, double b, int64_t c, float d, void* e)
{
    return a + 2 * b + 3 * static_cast<double>(c) + 4 * static_cast<double>(d)
        + 5 * static_cast<double>(reinterpret_cast<uintptr_t>(e));
}

int64_t staticCbI32x9(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i)
{
    const int32_t values[] = { a, b, c, d, e, f, g, h, i };
    uint64_t sum = 0;
    for (unsigned k = 0; k < 9; ++k)
        sum += (k + 1) * static_cast<uint64_t>(static_cast<int64_t>(values[k]));
    return static_cast<int64_t>(sum);
}

double staticCbF64x9(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i;
}

int64_t staticCbU8x10(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h,
    uint8_t i, uint8_t j)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

int8_t staticCbRetI8() { return -3; }
uint8_t staticCbRetU8() { return 255; }
int64_t staticCbRetI64() { return INT64_MIN; }
uint64_t staticCbRetU64() { return UINT64_MAX; }
bool staticCbRetBool() { return true; }
float staticCbRetF32() { return -1.25f; }
double staticCbRetF64() { return 6.02214076e23; }
void* staticCbRetPtr() { return &s_staticCbPtrTarget; }
void staticCbVoid() { ++s_staticCbVoidCount; }

} // namespace ZVN::Korvel
