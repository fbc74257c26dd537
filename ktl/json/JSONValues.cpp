#include "ktl/json/JSONValues.h"

#include "ktl/number/NumberParsing.h"
#include "ktl/number/NumberToText.h"
#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/JSONString.h"
#include "ktl/text/StringBuilder.h"

#include <cmath>
#include <new>

namespace KTL {
namespace JSONImpl {

constinit const String nullJSONString;

Ref<Value> Value::null()
{
    return adoptRef(*new Value(Type::Null));
}

Ref<Value> Value::create(bool value)
{
    Value* result = new Value(Type::Boolean);
    result->m_boolean = value;
    return adoptRef(*result);
}

Ref<Value> Value::create(double value)
{
    Value* result = new Value(Type::Double);
    result->m_double = value;
    return adoptRef(*result);
}

Ref<Value> Value::create(int32_t value)
{
    Value* result = new Value(Type::Integer);
    result->m_integer = value;
    return adoptRef(*result);
}

Ref<Value> Value::create(const String& value)
{
    Value* result = new Value(Type::String);
    new (&result->m_string) String(value);
    return adoptRef(*result);
}

void Value::destroy()
{
    RELEASE_ASSERT(m_refCount == 1);
    switch (m_type) {
    case Type::Object:
        delete static_cast<Object*>(this);
        return;
    case Type::Array:
        delete static_cast<Array*>(this);
        return;
    default:
        delete this;
        return;
    }
}

Ref<Object> Object::create()
{
    return adoptRef(*new Object);
}

std::optional<bool> Object::getBoolean(const String& key) const
{
    Value* value = getValue(key);
    return value ? value->asBoolean() : std::nullopt;
}

std::optional<int32_t> Object::getInteger(const String& key) const
{
    Value* value = getValue(key);
    return value ? value->asInteger() : std::nullopt;
}

std::optional<double> Object::getDouble(const String& key) const
{
    Value* value = getValue(key);
    return value ? value->asDouble() : std::nullopt;
}

String Object::getString(const String& key) const
{
    Value* value = getValue(key);
    return value ? value->asString() : String();
}

RefPtr<Object> Object::getObject(const String& key) const
{
    Value* value = getValue(key);
    return value ? value->asObject() : nullptr;
}

RefPtr<Array> Object::getArray(const String& key) const
{
    Value* value = getValue(key);
    return value ? value->asArray() : nullptr;
}

void Object::setValue(const String& key, Ref<Value>&& value)
{
    // The null string is the hash table's empty marker.
    RELEASE_ASSERT(!key.isNull());
    if (m_members.set(key, RefPtr<Value>(std::move(value))).isNewEntry)
        m_order.append(key);
}

void Object::setObject(const String& key, Ref<Object>&& value)
{
    setValue(key, Ref<Value>(std::move(value)));
}

void Object::setArray(const String& key, Ref<Array>&& value)
{
    setValue(key, Ref<Value>(std::move(value)));
}

Ref<Array> Array::create()
{
    return adoptRef(*new Array);
}

void Array::pushValue(Ref<Value>&& value)
{
    m_elements.append(RefPtr<Value>(std::move(value)));
}

void Array::pushObject(Ref<Object>&& value)
{
    pushValue(Ref<Value>(std::move(value)));
}

void Array::pushArray(Ref<Array>&& value)
{
    pushValue(Ref<Value>(std::move(value)));
}

// Writing.

void Value::writeJSON(StringBuilder& builder) const
{
    switch (m_type) {
    case Type::Null:
        builder.append("null"_s);
        return;
    case Type::Boolean:
        builder.append(m_boolean ? "true"_s : "false"_s);
        return;
    case Type::Integer:
        builder.appendInt32(m_integer);
        return;
    case Type::Double: {
        if (!std::isfinite(m_double)) {
            builder.append("null"_s);
            return;
        }
        NumberTextBuffer buffer;
        std::span<LChar> rest = numberToShortestString(m_double, buffer);
        builder.appendNumberBuffer(std::span<const LChar>(buffer.data(), buffer.size() - rest.size()));
        return;
    }
    case Type::String:
        builder.appendQuotedJSONString(m_string);
        return;
    case Type::Object: {
        auto& object = static_cast<const Object&>(*this);
        builder.append('{');
        bool first = true;
        for (auto& key : object.m_order) {
            if (!first)
                builder.append(',');
            first = false;
            builder.appendQuotedJSONString(key);
            builder.append(':');
            object.m_members.get(key)->writeJSON(builder);
        }
        builder.append('}');
        return;
    }
    case Type::Array: {
        auto& array = static_cast<const Array&>(*this);
        builder.append('[');
        bool first = true;
        for (auto& element : array.m_elements) {
            if (!first)
                builder.append(',');
            first = false;
            element->writeJSON(builder);
        }
        builder.append(']');
        return;
    }
    }
    ASSERT_NOT_REACHED();
}

String Value::toJSONString() const
{
    StringBuilder builder;
    builder.reserveCapacity(512);
    writeJSON(builder);
    return builder.toString();
}

void Value::dump(PrintStream& out) const
{
    out.print(toJSONString());
}

// Parsing.

namespace {

enum class TokenType : uint8_t {
    ObjectBegin,
    ObjectEnd,
    ArrayBegin,
    ArrayEnd,
    ListSeparator,
    PairSeparator,
    String,
    Number,
    True,
    False,
    Null,
    Invalid,
};

constexpr unsigned maximumDepth = 1000;

inline bool isJSONWhitespace(unsigned character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

inline int hexValue(unsigned character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    unsigned lower = character | 0x20;
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

template<typename CharType>
inline bool hexDigitsAt(const CharType* position, const CharType* end, unsigned count)
{
    if (static_cast<size_t>(end - position) < count)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        if (hexValue(position[i]) < 0)
            return false;
    }
    return true;
}

template<typename CharType, bool allowTrailingComma>
class Parser {
public:
    Parser(const CharType* start, const CharType* end)
        : m_position(start)
        , m_end(end)
    {
    }

    RefPtr<Value> parseDocument()
    {
        RefPtr<Value> result = parseValue(nextToken(), 0);
        if (!result)
            return nullptr;
        skipWhitespace();
        if (m_position != m_end)
            return nullptr;
        return result;
    }

private:
    void skipWhitespace()
    {
        while (m_position < m_end && isJSONWhitespace(*m_position))
            ++m_position;
    }

    bool matchLiteral(const char* literal, unsigned length)
    {
        if (static_cast<size_t>(m_end - m_position) < length)
            return false;
        for (unsigned i = 0; i < length; ++i) {
            if (m_position[i] != static_cast<CharType>(literal[i]))
                return false;
        }
        m_position += length;
        return true;
    }

    // Reads one token; m_tokenStart and m_tokenEnd delimit a string's
    // contents (without the quotation marks) and record whether it has
    // escapes.
    TokenType nextToken()
    {
        skipWhitespace();
        if (m_position == m_end)
            return TokenType::Invalid;
        CharType character = *m_position;
        switch (character) {
        case '{':
            ++m_position;
            return TokenType::ObjectBegin;
        case '}':
            ++m_position;
            return TokenType::ObjectEnd;
        case '[':
            ++m_position;
            return TokenType::ArrayBegin;
        case ']':
            ++m_position;
            return TokenType::ArrayEnd;
        case ',':
            ++m_position;
            return TokenType::ListSeparator;
        case ':':
            ++m_position;
            return TokenType::PairSeparator;
        case '"':
            return scanString();
        case 't':
            return matchLiteral("true", 4) ? TokenType::True : TokenType::Invalid;
        case 'f':
            return matchLiteral("false", 5) ? TokenType::False : TokenType::Invalid;
        case 'n':
            return matchLiteral("null", 4) ? TokenType::Null : TokenType::Invalid;
        default:
            if (character == '-' || (character >= '0' && character <= '9'))
                return scanNumber();
            return TokenType::Invalid;
        }
    }

    TokenType scanString()
    {
        const CharType* position = m_position + 1;
        m_tokenStart = position;
        m_tokenHasEscapes = false;
        while (position < m_end) {
            CharType character = *position;
            if (character == '"') {
                m_tokenEnd = position;
                m_position = position + 1;
                return TokenType::String;
            }
            if (character != '\\') {
                ++position;
                continue;
            }
            m_tokenHasEscapes = true;
            if (++position == m_end)
                return TokenType::Invalid;
            switch (*position) {
            case '"':
            case '/':
            case '\\':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
            case 'v':
                ++position;
                break;
            case 'u':
                if (!hexDigitsAt(position + 1, m_end, 4))
                    return TokenType::Invalid;
                position += 5;
                break;
            case 'x':
                if (!hexDigitsAt(position + 1, m_end, 2))
                    return TokenType::Invalid;
                position += 3;
                break;
            default:
                return TokenType::Invalid;
            }
        }
        return TokenType::Invalid;
    }

    TokenType scanNumber()
    {
        size_t length = 0;
        std::optional<double> number = parseJSONNumber(std::span<const CharType>(m_position, m_end), length);
        if (!number)
            return TokenType::Invalid;
        m_number = *number;
        m_position += length;
        return TokenType::Number;
    }

    String decodeString()
    {
        size_t length = m_tokenEnd - m_tokenStart;
        if (!length)
            return emptyString();
        if (!m_tokenHasEscapes)
            return String(std::span<const CharType>(m_tokenStart, length));
        StringBuilder builder;
        builder.reserveCapacity(length);
        const CharType* position = m_tokenStart;
        const CharType* runStart = position;
        while (position < m_tokenEnd) {
            if (*position != '\\') {
                ++position;
                continue;
            }
            if (runStart != position)
                builder.append(std::span<const CharType>(runStart, position));
            ++position;
            CharType escape = *position++;
            switch (escape) {
            case 'b':
                builder.append(static_cast<LChar>(8));
                break;
            case 'f':
                builder.append(static_cast<LChar>(12));
                break;
            case 'n':
                builder.append(static_cast<LChar>(10));
                break;
            case 'r':
                builder.append(static_cast<LChar>(13));
                break;
            case 't':
                builder.append(static_cast<LChar>(9));
                break;
            case 'v':
                builder.append(static_cast<LChar>(11));
                break;
            case 'u': {
                unsigned unit = 0;
                for (unsigned i = 0; i < 4; ++i)
                    unit = unit << 4 | hexValue(*position++);
                builder.append(static_cast<UChar>(unit));
                break;
            }
            case 'x': {
                unsigned unit = hexValue(position[0]) << 4 | hexValue(position[1]);
                position += 2;
                builder.append(static_cast<LChar>(unit));
                break;
            }
            default:
                // A quotation mark, a solidus or a backslash stands for itself.
                builder.append(static_cast<LChar>(escape));
                break;
            }
            runStart = position;
        }
        if (runStart != position)
            builder.append(std::span<const CharType>(runStart, position));
        return builder.toString();
    }

    RefPtr<Value> parseValue(TokenType token, unsigned depth)
    {
        if (depth > maximumDepth)
            return nullptr;
        switch (token) {
        case TokenType::ObjectBegin:
            return parseObject(depth);
        case TokenType::ArrayBegin:
            return parseArray(depth);
        case TokenType::String:
            return Value::create(decodeString());
        case TokenType::Number:
            return Value::create(m_number);
        case TokenType::True:
            return Value::create(true);
        case TokenType::False:
            return Value::create(false);
        case TokenType::Null:
            return Value::null();
        default:
            return nullptr;
        }
    }

    RefPtr<Value> parseObject(unsigned depth)
    {
        Ref<Object> object = Object::create();
        TokenType token = nextToken();
        if (token == TokenType::ObjectEnd)
            return object;
        while (true) {
            if (token != TokenType::String)
                return nullptr;
            String key = decodeString();
            if (nextToken() != TokenType::PairSeparator)
                return nullptr;
            RefPtr<Value> member = parseValue(nextToken(), depth + 1);
            if (!member)
                return nullptr;
            object->setValue(key, member.releaseNonNull());
            token = nextToken();
            if (token == TokenType::ObjectEnd)
                return object;
            if (token != TokenType::ListSeparator)
                return nullptr;
            token = nextToken();
            if (allowTrailingComma && token == TokenType::ObjectEnd)
                return object;
        }
    }

    RefPtr<Value> parseArray(unsigned depth)
    {
        Ref<Array> array = Array::create();
        TokenType token = nextToken();
        if (token == TokenType::ArrayEnd)
            return array;
        while (true) {
            RefPtr<Value> element = parseValue(token, depth + 1);
            if (!element)
                return nullptr;
            array->pushValue(element.releaseNonNull());
            token = nextToken();
            if (token == TokenType::ArrayEnd)
                return array;
            if (token != TokenType::ListSeparator)
                return nullptr;
            token = nextToken();
            if (allowTrailingComma && token == TokenType::ArrayEnd)
                return array;
        }
    }

    const CharType* m_position;
    const CharType* m_end;
    const CharType* m_tokenStart { nullptr };
    const CharType* m_tokenEnd { nullptr };
    bool m_tokenHasEscapes { false };
    double m_number { 0 };
};

template<typename CharType>
RefPtr<Value> parseCharacters(std::span<const CharType> text, bool allowTrailingComma)
{
    const CharType* start = text.data();
    const CharType* end = start + text.size();
    if (allowTrailingComma)
        return Parser<CharType, true>(start, end).parseDocument();
    return Parser<CharType, false>(start, end).parseDocument();
}

} // namespace

RefPtr<Value> Value::parse(StringView text, bool allowTrailingComma)
{
    if (text.is8Bit())
        return parseCharacters(text.span8(), allowTrailingComma);
    return parseCharacters(text.span16(), allowTrailingComma);
}

} // namespace JSONImpl
} // namespace KTL
