#include "runtime/object/JSString.h"

#include "ktl/core/Assertions.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

struct JSStringLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSString, m_fiber) == JSString::offsetOfValue()); // "JSString_value"
};

const ClassInfo JSString::s_info = ZVN_CLASS_INFO("string", nullptr, nullptr, cellTypeRange(StringType, StringType), JSString);

JSString::JSString(VM& vm, StringImpl* impl)
    : JSCell(vm, vm.stringStructure)
    , m_fiber(reinterpret_cast<uintptr_t>(impl))
{
}

JSString* JSString::create(VM& vm, String string)
{
    StringImpl* impl = string.impl();
    RELEASE_ASSERT(impl);
    // The cell keeps the reference; the sweep of the string space releases it.
    impl->ref();
    void* memory = vm.heap.stringSpace.allocate(cellSize, AllocationFailureMode::Assert);
    return new (memory) JSString(vm, impl);
}

unsigned JSString::length() const
{
    if (isRope())
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) + 16);
    return tryGetValueImpl()->length();
}

bool JSString::is8Bit() const
{
    if (isRope())
        return m_fiber & 0x4;
    return tryGetValueImpl()->is8Bit();
}

String JSString::value(JSGlobalObject*) const
{
    // Resolving a rope comes with ropes; no cell made here is one.
    RELEASE_ASSERT(!isRope());
    return String(tryGetValueImpl());
}

bool JSString::equal(JSGlobalObject* globalObject, JSString* a, JSString* b)
{
    StringImpl* implA = a->tryGetValueImpl();
    StringImpl* implB = b->tryGetValueImpl();
    if (LIKELY(implA && implB))
        return KTL::equal(implA, implB);
    return equalSlowCase(globalObject, a, b);
}

bool JSString::equalSlowCase(JSGlobalObject*, JSString* a, JSString* b)
{
    if (a->length() != b->length())
        return false;
    // Comparing the characters of a rope resolves it, which comes with ropes.
    RELEASE_ASSERT_NOT_REACHED();
}

bool JSString::getStringPropertySlot(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    if (name == PropertyName(vm.propertyNames->length)) {
        slot.setValueWithoutBase(PropertyAttribute::DontEnum | PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly, jsNumber(length()));
        return true;
    }
    std::optional<uint32_t> index = parseIndex(name);
    if (index && *index < length()) {
        StringImpl* impl = tryGetValueImpl();
        RELEASE_ASSERT(impl);
        slot.setValueWithoutBase(PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly, jsSingleCharacterString(vm, impl->at(*index)));
        return true;
    }
    return false;
}

JSString* jsString(VM& vm, String string)
{
    unsigned length = string.impl() ? string.impl()->length() : 0;
    if (!length)
        return vm.smallStrings.emptyString();
    if (length == 1 && vm.smallStrings.isInitialized()) {
        char16_t character = string.impl()->at(0);
        if (character < SmallStrings::singleCharacterStringCount)
            return vm.smallStrings.singleCharacterString(static_cast<uint8_t>(character));
    }
    return JSString::create(vm, std::move(string));
}

JSString* jsEmptyString(VM& vm)
{
    return vm.smallStrings.emptyString();
}

JSString* jsSingleCharacterString(VM& vm, char16_t character)
{
    if (character < SmallStrings::singleCharacterStringCount && vm.smallStrings.isInitialized())
        return vm.smallStrings.singleCharacterString(static_cast<uint8_t>(character));
    return JSString::create(vm, StringImpl::create(std::span<const UChar>(&character, 1)));
}

} // namespace ZVN
