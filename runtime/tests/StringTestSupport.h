#pragma once

#include "runtime/object/JSString.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <string>

namespace ZVN {

class StringTest : public ObjectModelTest {
protected:
    void TearDown() override
    {
        stringLengthLimits() = StringLengthLimits();
        ObjectModelTest::TearDown();
    }

    static JSString* string16(std::u16string_view text)
    {
        return JSString::create(vm(), StringImpl::create(std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size())));
    }

    // The characters of a string cell as UTF-16, read without resolving it.
    static std::u16string characters(const JSString* cell)
    {
        std::u16string result(cell->length(), u'\0');
        cell->getCharacters16(std::span<UChar>(reinterpret_cast<UChar*>(result.data()), result.size()));
        return result;
    }

    static std::u16string characters(JSValue value) { return characters(asString(value)); }

    static uint64_t wordAt(const void* cell, size_t offset)
    {
        uint64_t word;
        memcpy(&word, static_cast<const char*>(cell) + offset, sizeof(word));
        return word;
    }

    static uint32_t headerWord(const JSCell* cell)
    {
        return static_cast<uint32_t>(wordAt(cell, 0) >> 32);
    }
};

} // namespace ZVN
