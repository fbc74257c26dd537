#pragma once

// An in-memory JSON document: reference-counted values that are parsed from
// text and written back to it. A document belongs to one thread at a time:
// the counts are plain integers.
//
// A value is one allocation with a kind byte and no virtual operations; the
// operations switch on the kind. Objects keep their members in a hash map
// and remember the order in which keys were first added, which is the order
// they are written in.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/text/StringView.h"

#include <cstdint>
#include <optional>

namespace KTL {

class PrintStream;
class StringBuilder;

namespace JSONImpl {

class Array;
class Object;

// Stands for "no string" in the accessors; distinct from the empty string.
extern constinit const String nullJSONString;

class Value {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum class Type : uint8_t {
        Null = 0,
        Boolean = 1,
        Double = 2,
        Integer = 3,
        String = 4,
        Object = 5,
        Array = 6,
    };

    static Ref<Value> null();
    static Ref<Value> create(bool);
    static Ref<Value> create(double);
    static Ref<Value> create(int32_t);
    static Ref<Value> create(const String&);
    // Keeps string literals and other pointers from choosing the bool form.
    static Ref<Value> create(const char*) = delete;

    // The whole text must be one value with only white space (tab, line feed,
    // carriage return, space) around it. Null when the text is not accepted.
    static RefPtr<Value> parse(StringView, bool allowTrailingComma = false);

    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    void ref() { ++m_refCount; }
    void deref()
    {
        if (m_refCount == 1) {
            destroy();
            return;
        }
        --m_refCount;
    }
    unsigned refCount() const { return m_refCount; }

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }

    std::optional<bool> asBoolean() const
    {
        if (m_type != Type::Boolean)
            return std::nullopt;
        return m_boolean;
    }
    // Integers as stored; doubles truncated toward zero, with NaN and values
    // outside the 32-bit range giving the smallest 32-bit integer.
    std::optional<int32_t> asInteger() const
    {
        if (m_type == Type::Integer)
            return m_integer;
        if (m_type == Type::Double)
            return doubleToInteger(m_double);
        return std::nullopt;
    }
    // Both number kinds as a double.
    std::optional<double> asDouble() const
    {
        if (m_type == Type::Double)
            return m_double;
        if (m_type == Type::Integer)
            return m_integer;
        return std::nullopt;
    }
    const String& asString() const { return m_type == Type::String ? m_string : nullJSONString; }

    // The value itself seen as an object or an array; null for other kinds.
    Object* asObject();
    Array* asArray();

    String toJSONString() const;
    void writeJSON(StringBuilder&) const;
    void dump(PrintStream&) const;

    static int32_t doubleToInteger(double value)
    {
        // The comparisons are false for NaN.
        if (value > -2147483649.0 && value < 2147483648.0)
            return static_cast<int32_t>(value);
        return INT32_MIN;
    }

protected:
    explicit Value(Type type)
        : m_type(type)
    {
    }
    ~Value()
    {
        if (m_type == Type::String)
            m_string.~String();
    }

private:
    // The last deref: the count must be 1.
    void destroy();

    uint32_t m_refCount { 1 };
    union {
        bool m_boolean;
        double m_double;
        int32_t m_integer;
        String m_string;
    };
    Type m_type;
};

class Object final : public Value {
public:
    static Ref<Object> create();

    unsigned size() const { return m_members.size(); }
    // The keys in the order in which they were first set.
    const Vector<String>& keys() const { return m_order; }

    // The member, or null when the key is missing.
    Value* getValue(const String& key) const { return m_members.get(key); }
    std::optional<bool> getBoolean(const String& key) const;
    std::optional<int32_t> getInteger(const String& key) const;
    std::optional<double> getDouble(const String& key) const;
    String getString(const String& key) const;
    RefPtr<Object> getObject(const String& key) const;
    RefPtr<Array> getArray(const String& key) const;

    // Replaces the value of an existing key in place; a new key goes last in
    // the order. The key must not be the null string.
    void setValue(const String& key, Ref<Value>&&);
    void setBoolean(const String& key, bool value) { setValue(key, Value::create(value)); }
    void setDouble(const String& key, double value) { setValue(key, Value::create(value)); }
    void setInteger(const String& key, int32_t value) { setValue(key, Value::create(value)); }
    void setString(const String& key, const String& value) { setValue(key, Value::create(value)); }
    void setObject(const String& key, Ref<Object>&&);
    void setArray(const String& key, Ref<Array>&&);

private:
    friend class Value;
    Object()
        : Value(Type::Object)
    {
    }
    ~Object() = default;

    HashMap<String, RefPtr<Value>> m_members;
    Vector<String> m_order;
};

class Array final : public Value {
public:
    static Ref<Array> create();

    unsigned length() const { return m_elements.size(); }
    Value& get(unsigned index) const { return *m_elements[index]; }

    void pushValue(Ref<Value>&&);
    void pushBoolean(bool value) { pushValue(Value::create(value)); }
    void pushDouble(double value) { pushValue(Value::create(value)); }
    void pushInteger(int32_t value) { pushValue(Value::create(value)); }
    void pushString(const String& value) { pushValue(Value::create(value)); }
    void pushObject(Ref<Object>&&);
    void pushArray(Ref<Array>&&);

private:
    friend class Value;
    Array()
        : Value(Type::Array)
    {
    }
    ~Array() = default;

    Vector<RefPtr<Value>> m_elements;
};

inline Object* Value::asObject()
{
    return m_type == Type::Object ? static_cast<Object*>(this) : nullptr;
}

inline Array* Value::asArray()
{
    return m_type == Type::Array ? static_cast<Array*>(this) : nullptr;
}

} // namespace JSONImpl
} // namespace KTL
