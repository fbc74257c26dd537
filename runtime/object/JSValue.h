#pragma once

// Every script value is one 64-bit word (`JSValue`); generated code builds and
// tests these words directly, so the patterns are a fixed format:
//   0                                   the empty value (no value; never seen by script)
//   0x02 null, 0x06 false, 0x07 true, 0x0a undefined
//   below 2^49, none of 0xfffe000000000002  a cell pointer
//   2^49 .. 0xfffdffffffffffff          a double: its IEEE bits plus 2^49
//   0xfffe000000000000 and above        an int32 in the low 32 bits
// Every test below is one or two integer operations on the word.

#include "ktl/core/Compiler.h"

#include <bit>
#include <cstdint>
#include <optional>

namespace KTL {
class PrintStream;
class String;
} // namespace KTL

namespace ZVN {

using KTL::PrintStream;
using KTL::String;

class DumpContext;
class Identifier;
class JSCell;
class JSGlobalObject;
class JSObject;
class JSString;
class PropertyName;
class PropertySlot;
class PutPropertySlot;
class Structure;

// The hint of ToPrimitive.
enum PreferredPrimitiveType : uint8_t {
    NoPreference = 0,
    PreferNumber = 1,
    PreferString = 2,
};

// The same word as a plain integer, used across every boundary between
// generated code and the runtime.
using EncodedJSValue = uint64_t;

class JSValue {
public:
    static constexpr uint64_t NumberTag = 0xfffe000000000000ull;
    static constexpr uint64_t DoubleEncodeOffset = 1ull << 49;
    static constexpr unsigned DoubleEncodeOffsetBit = 49;
    static constexpr uint64_t OtherTag = 0x2;
    static constexpr uint64_t BoolTag = 0x4;
    static constexpr uint64_t UndefinedTag = 0x8;
    static constexpr uint64_t NotCellMask = NumberTag | OtherTag;

    static constexpr uint64_t ValueEmpty = 0x0;
    static constexpr uint64_t ValueNull = OtherTag;
    static constexpr uint64_t ValueFalse = OtherTag | BoolTag;
    static constexpr uint64_t ValueTrue = OtherTag | BoolTag | 1;
    static constexpr uint64_t ValueUndefined = OtherTag | UndefinedTag;

    // The one NaN that may be boxed; outside bit patterns are replaced by it.
    static constexpr uint64_t CanonicalNaNBits = 0x7ff8000000000000ull;

    enum NullTag { JSNull };
    enum UndefinedTagType { JSUndefined };
    enum TrueTag { JSTrue };
    enum FalseTag { JSFalse };
    enum EncodeAsDoubleTag { EncodeAsDouble };

    constexpr JSValue()
        : m_bits(ValueEmpty)
    {
    }
    constexpr JSValue(NullTag)
        : m_bits(ValueNull)
    {
    }
    constexpr JSValue(UndefinedTagType)
        : m_bits(ValueUndefined)
    {
    }
    constexpr JSValue(TrueTag)
        : m_bits(ValueTrue)
    {
    }
    constexpr JSValue(FalseTag)
        : m_bits(ValueFalse)
    {
    }
    JSValue(const JSCell* cell)
        : m_bits(reinterpret_cast<uint64_t>(cell))
    {
    }
    // Boxes without the int32 test: for results known to be doubles.
    constexpr JSValue(EncodeAsDoubleTag, double value)
        : m_bits(std::bit_cast<uint64_t>(value) + DoubleEncodeOffset)
    {
    }
    explicit constexpr JSValue(int32_t value)
        : m_bits(NumberTag | static_cast<uint32_t>(value))
    {
    }

    static constexpr JSValue decode(EncodedJSValue bits)
    {
        JSValue value;
        value.m_bits = bits;
        return value;
    }
    static constexpr EncodedJSValue encode(JSValue value) { return value.m_bits; }
    constexpr uint64_t bits() const { return m_bits; }

    explicit constexpr operator bool() const { return m_bits != ValueEmpty; }
    constexpr bool operator==(const JSValue&) const = default;

    constexpr bool isEmpty() const { return m_bits == ValueEmpty; }
    constexpr bool isInt32() const { return m_bits >= NumberTag; }
    constexpr bool isNumber() const { return m_bits >> DoubleEncodeOffsetBit; }
    constexpr bool isDouble() const { return m_bits - DoubleEncodeOffset < 0xfffc000000000000ull; }
    // True for a cell pointer; callers that can meet the empty value test it first.
    constexpr bool isCell() const { return !(m_bits & NotCellMask) && m_bits; }
    constexpr bool isCellOrEmpty() const { return !(m_bits & NotCellMask); }
    constexpr bool isNull() const { return m_bits == ValueNull; }
    constexpr bool isUndefined() const { return m_bits == ValueUndefined; }
    constexpr bool isUndefinedOrNull() const { return (m_bits & ~UndefinedTag) == ValueNull; }
    constexpr bool isBoolean() const { return (m_bits & ~1ull) == ValueFalse; }
    constexpr bool isTrue() const { return m_bits == ValueTrue; }
    constexpr bool isFalse() const { return m_bits == ValueFalse; }

    constexpr int32_t asInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(m_bits)); }
    constexpr double asDouble() const { return std::bit_cast<double>(m_bits - DoubleEncodeOffset); }
    constexpr double asNumber() const { return isInt32() ? static_cast<double>(asInt32()) : asDouble(); }
    constexpr bool asBoolean() const { return m_bits & 1; }
    JSCell* asCell() const { return reinterpret_cast<JSCell*>(m_bits); }

    // Cell kinds; each is false for a non-cell.
    bool isString() const;
    bool isSymbol() const;
    bool isHeapBigInt() const;
    // Every big integer is a heap cell here.
    bool isBigInt() const { return isHeapBigInt(); }
    bool isObject() const;
    JSObject* getObject() const; // null unless an object

    bool toBoolean(JSGlobalObject*) const;
    static bool strictEqual(JSGlobalObject*, JSValue, JSValue);
    // x == y for any two values; may run script (ToPrimitive of objects).
    // False with the exception pending after a throw.
    static bool equalSlowCase(JSGlobalObject*, JSValue x, JSValue y);

    // The object a primitive uses for property access: its realm's prototype
    // for its kind. Null and undefined throw and give null.
    JSObject* synthesizePrototype(JSGlobalObject*) const;

    // Conversions. Each returns with any exception pending in the VM.
    JSString* toString(JSGlobalObject*) const;
    // For a value that is not a string cell; after a throw the VM's empty
    // string when asked, else null.
    JSString* toStringSlowCase(JSGlobalObject*, bool returnEmptyStringOnError) const;
    // The null string on failure, never a throw of its own.
    String toKTLString(JSGlobalObject*) const;
    String toKTLStringSlowCase(JSGlobalObject*) const;
    double toNumber(JSGlobalObject*) const;
    // Null after a throw.
    JSObject* toObject(JSGlobalObject*) const;
    JSObject* toObjectSlowCase(JSGlobalObject*) const;
    JSValue toPrimitive(JSGlobalObject*, PreferredPrimitiveType = NoPreference) const;
    // A heap BigInt; undefined after a throw of its own, the empty value when
    // a conversion before it threw.
    JSValue toBigInt(JSGlobalObject*) const;
    // ToBigInt, then the value modulo 2^64 read as signed or unsigned; 0
    // with the exception pending after a throw.
    int64_t toBigInt64(JSGlobalObject*) const;
    uint64_t toBigUint64(JSGlobalObject*) const;
    // The number of a non-cell value (undefined NaN, null 0, booleans 0 or
    // 1); nothing for the empty value and every cell. Never allocates or
    // throws, so compiler threads may call it.
    std::optional<double> toNumberFromPrimitive() const;
    uint64_t toLength(JSGlobalObject*) const;
    double toIntegerOrInfinity(JSGlobalObject*) const;
    uint32_t toUInt32(JSGlobalObject*) const;

    // [[Set]] with a primitive base (not null or undefined): setters and
    // read-only properties of its prototype chain decide; otherwise the put
    // fails, with "Attempted to assign to readonly property." under the
    // slot's strictness or the throw flag.
    bool putToPrimitive(JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&) const;
    bool putToPrimitiveByIndex(JSGlobalObject*, uint32_t index, JSValue, bool shouldThrow) const;

    bool getPropertySlot(JSGlobalObject*, PropertyName, PropertySlot&) const;
    JSValue get(JSGlobalObject*, PropertyName, PropertySlot&) const;
    JSValue get(JSGlobalObject*, PropertyName) const;

    // Diagnostic dump; the structure classifies a cell (callers pass its own).
    void dumpInContext(PrintStream&, DumpContext*, Structure*) const;
    void dump(PrintStream&) const;

private:
    static bool strictEqualForCells(JSGlobalObject*, JSCell*, JSCell*);
    bool toBooleanSlowCase(JSGlobalObject*) const;

    uint64_t m_bits;
};
static_assert(sizeof(JSValue) == 8);

// ToUint32 of a double: the value modulo 2^32.
uint32_t toUInt32Double(double);

inline constexpr JSValue jsEmpty() { return JSValue(); }
inline constexpr JSValue jsNull() { return JSValue(JSValue::JSNull); }
inline constexpr JSValue jsUndefined() { return JSValue(JSValue::JSUndefined); }
inline constexpr JSValue jsBoolean(bool value) { return value ? JSValue(JSValue::JSTrue) : JSValue(JSValue::JSFalse); }
inline constexpr JSValue jsDoubleNumber(double value) { return JSValue(JSValue::EncodeAsDouble, value); }

// An integral double in the int32 range is boxed as an int32, except negative
// zero; every other double (fractions, NaN, the infinities) as a double.
ALWAYS_INLINE constexpr JSValue jsNumber(double value)
{
    // The range test also rejects NaN and the infinities before the
    // conversion, which would be undefined for them.
    if (value >= -2147483648.0 && value < 2147483648.0) {
        int32_t integer = static_cast<int32_t>(value);
        if (static_cast<double>(integer) == value && (integer || !(std::bit_cast<uint64_t>(value) >> 63)))
            return JSValue(integer);
    }
    return jsDoubleNumber(value);
}
ALWAYS_INLINE constexpr JSValue jsNumber(int32_t value) { return JSValue(value); }
ALWAYS_INLINE constexpr JSValue jsNumber(uint32_t value)
{
    if (value <= 0x7fffffffu)
        return JSValue(static_cast<int32_t>(value));
    return jsDoubleNumber(static_cast<double>(value));
}
ALWAYS_INLINE constexpr JSValue jsNumber(int64_t value)
{
    if (value >= INT32_MIN && value <= INT32_MAX)
        return JSValue(static_cast<int32_t>(value));
    return jsDoubleNumber(static_cast<double>(value));
}
ALWAYS_INLINE constexpr JSValue jsNumber(uint64_t value)
{
    if (value <= 0x7fffffffu)
        return JSValue(static_cast<int32_t>(value));
    return jsDoubleNumber(static_cast<double>(value));
}

// Replaces every NaN by the canonical one before a foreign bit pattern is boxed.
inline constexpr double purifyNaN(double value)
{
    return value != value ? std::bit_cast<double>(JSValue::CanonicalNaNBits) : value;
}

} // namespace ZVN
