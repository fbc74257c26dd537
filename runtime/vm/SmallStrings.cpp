#include "runtime/vm/SmallStrings.h"

#include "ktl/text/AtomStringImpl.h"
#include "runtime/object/JSString.h"

#include <cstring>

namespace ZVN {

static JSString* atomString(VM& vm, const char* text)
{
    return JSString::create(vm, String(AtomStringImpl::add(text, strlen(text)).get()));
}

void SmallStrings::initialize(VM& vm)
{
    m_emptyString = JSString::create(vm, String(StringImpl::empty()));
    for (unsigned character = 0; character < singleCharacterStringCount; ++character) {
        LChar text = static_cast<LChar>(character);
        m_singleCharacterStrings[character] = JSString::create(vm, String(AtomStringImpl::add(std::span<const LChar>(&text, 1)).get()));
    }
    m_nullString = atomString(vm, "null");
    m_falseString = atomString(vm, "false");
    m_trueString = atomString(vm, "true");
    m_undefinedString = atomString(vm, "undefined");
    m_hintStrings[0] = atomString(vm, "default");
    m_hintStrings[1] = atomString(vm, "number");
    m_hintStrings[2] = atomString(vm, "string");
    m_isInitialized = true;
}

} // namespace ZVN
