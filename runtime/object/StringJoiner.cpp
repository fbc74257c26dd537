#include "runtime/object/StringJoiner.h"

#include "ktl/core/Assertions.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/NumericStrings.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// Writing into a result body: a cursor that never passes the end.

template<typename CharacterType>
class BodyWriter {
public:
    explicit BodyWriter(std::span<CharacterType> body)
        : m_cursor(body.data())
        , m_end(body.data() + body.size())
    {
    }

    ALWAYS_INLINE void write(StringView view)
    {
        RELEASE_ASSERT(view.length() <= static_cast<size_t>(m_end - m_cursor));
        // Only 16-bit bodies get 16-bit text.
        RELEASE_ASSERT(view.is8Bit() || sizeof(CharacterType) == 2);
        copyCharacters(view, m_cursor);
        m_cursor += view.length();
    }

    ALWAYS_INLINE void write(CharacterType character)
    {
        RELEASE_ASSERT(m_cursor < m_end);
        *m_cursor++ = character;
    }

    // A string cell's characters, read without resolving it.
    void write(const JSString* string)
    {
        unsigned length = string->length();
        RELEASE_ASSERT(length <= static_cast<size_t>(m_end - m_cursor));
        if constexpr (sizeof(CharacterType) == 1)
            string->getCharacters8(std::span<LChar>(m_cursor, length));
        else
            string->getCharacters16(std::span<UChar>(m_cursor, length));
        m_cursor += length;
    }

    void write(int32_t value)
    {
        LChar digits[11];
        write(StringView(int32ToDecimal(value, digits)));
    }

    bool isFull() const { return m_cursor == m_end; }

private:
    CharacterType* m_cursor;
    CharacterType* m_end;
};

unsigned decimalLength(int32_t value)
{
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    unsigned length = value < 0 ? 2 : 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++length;
    }
    return length;
}

// The finished body as a string cell, the way jsString makes one.
static JSValue finishJoinedBody(VM& vm, String body)
{
    return jsString(vm, std::move(body));
}

// Creates a body of the given width and length and calls the writer on it;
// the empty value with "Out of memory" pending when the body is refused.
template<typename Writer>
static JSValue createAndWriteBody(JSGlobalObject* globalObject, bool all8Bit, unsigned length, Writer&& writeAll)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    String body;
    if (all8Bit) {
        std::span<LChar> characters;
        body = tryCreateStringBody(length, characters);
        if (!body.isNull()) {
            BodyWriter<LChar> writer(characters);
            writeAll(writer);
            RELEASE_ASSERT(writer.isFull());
        }
    } else {
        std::span<UChar> characters;
        body = tryCreateStringBody(length, characters);
        if (!body.isNull()) {
            BodyWriter<UChar> writer(characters);
            writeAll(writer);
            RELEASE_ASSERT(writer.isFull());
        }
    }
    if (body.isNull())
        return throwOutOfMemoryError(globalObject, scope);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return finishJoinedBody(vm, std::move(body));
}

// The joined length, or nothing on overflow: count strings of the given
// total length with a separator between each two.
static std::optional<unsigned> joinedLength(CheckedUint32Counter accumulatedLength, uint64_t count, uint64_t separatorLength)
{
    uint64_t limit = stringLengthLimits().maxLength8Bit;
    if (!count)
        return 0;
    if (accumulatedLength.overflowed || separatorLength > limit)
        return std::nullopt;
    uint64_t product = (count - 1) * separatorLength;
    uint64_t total = accumulatedLength.value + product;
    if (product > limit || total > limit)
        return std::nullopt;
    return static_cast<unsigned>(total);
}

// The joiner.

void StringJoiner::appendEntry(String owner, StringView view)
{
    if (entries.size() == entries.capacity() && !entries.tryReserveCapacity(entries.capacity() * 2)) {
        appendFailed = true;
        return;
    }
    accumulatedLength.add(view.length());
    stringCount.add(1);
    if (!view.is8Bit())
        all8Bit = false;
    entries.append(Entry { std::move(owner), view, 0 });
}

void StringJoiner::append(JSGlobalObject* globalObject, JSString* string)
{
    if (string == lastString && !entries.isEmpty() && entries.last().extraCount < UINT16_MAX) {
        Entry& entry = entries.last();
        ++entry.extraCount;
        accumulatedLength.add(entry.view.length());
        stringCount.add(1);
        return;
    }
    StringView view = string->view(globalObject);
    if (view.isNull() && string->length()) {
        appendFailed = true;
        lastString = nullptr;
        return;
    }
    // The owner of a substring rope's characters is its base's body.
    StringImpl* owner = string->isSubstring() ? static_cast<JSRopeString*>(string)->substringBase()->tryGetValueImpl() : string->tryGetValueImpl();
    appendEntry(String(owner), view);
    lastString = string;
}

void StringJoiner::append(String string)
{
    StringView view(string);
    appendEntry(std::move(string), view);
    lastString = nullptr;
}

JSValue StringJoiner::join(JSGlobalObject* globalObject)
{
    if (stringCount.value == 1 && !stringCount.overflowed && !appendFailed) {
        if (lastString)
            return lastString;
        return jsString(globalObject->vm(), entries[0].underlyingString);
    }
    return joinEntries(globalObject);
}

template<typename CharacterType, typename SeparatorWriter>
static void writeEntries(const Vector<StringJoiner::Entry, 16>& entries, BodyWriter<CharacterType>& writer, SeparatorWriter&& writeSeparator)
{
    for (size_t index = 0; index < entries.size(); ++index) {
        const StringJoiner::Entry& entry = entries[index];
        if (index)
            writeSeparator(writer);
        writer.write(entry.view);
        for (unsigned repeat = 0; repeat < entry.extraCount; ++repeat) {
            writeSeparator(writer);
            writer.write(entry.view);
        }
    }
}

template<typename CharacterType>
static void writeJoined(const StringJoiner& joiner, BodyWriter<CharacterType>& writer)
{
    StringView separator = joiner.separator;
    switch (separator.length()) {
    case 0:
        for (const StringJoiner::Entry& entry : joiner.entries) {
            for (unsigned repeat = 0; repeat <= entry.extraCount; ++repeat)
                writer.write(entry.view);
        }
        return;
    case 1: {
        CharacterType character = static_cast<CharacterType>(separator[0]);
        writeEntries(joiner.entries, writer, [character](BodyWriter<CharacterType>& w) { w.write(character); });
        return;
    }
    default:
        writeEntries(joiner.entries, writer, [separator](BodyWriter<CharacterType>& w) { w.write(separator); });
        return;
    }
}

JSValue StringJoiner::joinEntries(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (appendFailed)
        return throwOutOfMemoryError(globalObject, scope);
    RELEASE_ASSERT(!stringCount.overflowed);
    std::optional<unsigned> length = joinedLength(accumulatedLength, stringCount.value, separator.length());
    if (!length)
        throwOutOfMemoryError(globalObject, scope);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (!*length)
        return vm.smallStrings.emptyString();
    return createAndWriteBody(globalObject, all8Bit, *length, [this](auto& writer) { writeJoined(*this, writer); });
}

// Direct joins.

template<bool acceptsStrings>
static JSValue joinValues(const DirectJoinState& state, JSGlobalObject* globalObject, const JSValue* elements, uint32_t count)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!count)
        return vm.smallStrings.emptyString();
    std::optional<unsigned> length;
    if (count < 0x80000000u) {
        uint64_t product = static_cast<uint64_t>(count - 1) * state.separator.length();
        if (product <= INT32_MAX)
            length = joinedLength(state.accumulatedLength, count, state.separator.length());
    }
    if (!length)
        return throwOutOfMemoryError(globalObject, scope);
    if (!*length) {
        RETURN_IF_EXCEPTION(scope, JSValue());
        return vm.smallStrings.emptyString();
    }
    StringView separator = state.separator;
    return createAndWriteBody(globalObject, state.all8Bit, *length, [&](auto& writer) {
        auto writeElement = [&](JSValue element) {
            if constexpr (acceptsStrings) {
                if (element.isCell() && element.asCell()->isString()) {
                    writer.write(static_cast<const JSString*>(element.asCell()));
                    return;
                }
            }
            writer.write(element.asInt32());
        };
        writeElement(elements[0]);
        for (uint32_t i = 1; i < count; ++i) {
            if (separator.length())
                writer.write(separator);
            writeElement(elements[i]);
        }
    });
}

JSValue joinInt32Values(const DirectJoinState& state, JSGlobalObject* globalObject, const JSValue* elements, uint32_t count)
{
    return joinValues<false>(state, globalObject, elements, count);
}

JSValue joinStringAndInt32Values(const DirectJoinState& state, JSGlobalObject* globalObject, const JSValue* elements, uint32_t count)
{
    return joinValues<true>(state, globalObject, elements, count);
}

JSValue tryJoinStringsAndInt32s(DirectJoinState& state, JSGlobalObject* globalObject, const JSValue* elements, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        JSValue element = elements[i];
        if (element.isInt32()) {
            state.accumulatedLength.add(decimalLength(element.asInt32()));
            continue;
        }
        if (!element.isCell() || !element.asCell()->isString())
            return JSValue();
        const JSString* string = static_cast<const JSString*>(element.asCell());
        state.accumulatedLength.add(string->length());
        if (!string->is8Bit())
            state.all8Bit = false;
    }
    if (count == 1 && elements[0].isCell())
        return elements[0];
    return joinStringAndInt32Values(state, globalObject, elements, count);
}

} // namespace ZVN
