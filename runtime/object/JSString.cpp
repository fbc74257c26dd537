#include "runtime/object/JSString.h"

#include "heap/CompleteSubspace.h"
#include "heap/PerClassSubspace.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/text/StringHasher.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <new>

namespace ZVN {

struct JSStringLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSString, m_fiber) == JSString::offsetOfValue()); // "JSString_value", "JSRopeString_fiber0"
    static_assert(ZVN_FIELD_OFFSET(JSRopeString, m_length) == JSRopeString::offsetOfLength());
    static_assert(ZVN_FIELD_OFFSET(JSRopeString, m_fiber1Lower) == 20);
    static_assert(ZVN_FIELD_OFFSET(JSRopeString, m_fiber1Upper) == 24);
    static_assert(ZVN_FIELD_OFFSET(JSRopeString, m_fiber2Lower) == 26);
    static_assert(ZVN_FIELD_OFFSET(JSRopeString, m_fiber2Upper) == 28);
};

const ClassInfo JSString::s_info = ZVN_CLASS_INFO("string", nullptr, nullptr, cellTypeRange(StringType, StringType), JSString);

StringLengthLimits& stringLengthLimits()
{
    static StringLengthLimits limits;
    return limits;
}

template<typename CharacterType>
static String tryCreateStringBodyOfWidth(unsigned length, std::span<CharacterType>& characters)
{
    StringLengthLimits& limits = stringLengthLimits();
    characters = {};
    if (UNLIKELY(limits.failNextBodyAllocation)) {
        limits.failNextBodyAllocation = false;
        return String();
    }
    if (length > (sizeof(CharacterType) == 1 ? limits.maxLength8Bit : limits.maxLength16Bit))
        return String();
    return StringImpl::tryCreateUninitialized(length, characters);
}

String tryCreateStringBody(unsigned length, std::span<LChar>& characters) { return tryCreateStringBodyOfWidth(length, characters); }
String tryCreateStringBody(unsigned length, std::span<UChar>& characters) { return tryCreateStringBodyOfWidth(length, characters); }

static uint32_t headerWordFor(const StringImpl* body)
{
    return JSString::headerWord | ((body->hashAndFlags() & StringImpl::s_flagIsAtom) << 19);
}

JSString::JSString(VM& vm, StringImpl* impl)
    : JSCell(vm, vm.stringStructure)
    , m_fiber(reinterpret_cast<uintptr_t>(impl))
{
    setHeaderBytes(headerWordFor(impl));
}

JSString::JSString(VM& vm, RopeTag, uintptr_t fiber0Word)
    : JSCell(vm, vm.stringStructure)
    , m_fiber(fiber0Word)
{
    setHeaderBytes(headerWord);
}

JSString* JSString::create(VM& vm, GCDeferralContext*, String string)
{
    StringImpl* impl = string.impl();
    RELEASE_ASSERT(impl);
    StringImpl* owner = impl->claimCostReport();
    size_t cost = owner ? owner->characterBytes() : 0;
    // The cell keeps the caller's reference; the sweep of the string space
    // releases it.
    impl->ref();
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSString, JSString>();
    JSString* cell = new (memory) JSString(vm, impl);
    if (cost > minimumReportedCost)
        vm.heap.reportExtraMemoryAllocated(cell, cost);
    return cell;
}

JSString* JSString::create(VM& vm, String string)
{
    return create(vm, nullptr, std::move(string));
}

// Ropes.

JSRopeString::JSRopeString(VM& vm, uintptr_t fiber0Word, unsigned length, JSString* fiber1, JSString* fiber2)
    : JSString(vm, Rope, fiber0Word)
    , m_length(length)
{
    setFiber1(fiber1);
    setFiber2(fiber2);
}

void JSRopeString::setFiber1(JSString* fiber)
{
    uintptr_t bits = reinterpret_cast<uintptr_t>(fiber);
    ASSERT(!(bits >> 48));
    m_fiber1Lower = static_cast<uint32_t>(bits);
    m_fiber1Upper = static_cast<uint16_t>(bits >> 32);
}

void JSRopeString::setFiber2(JSString* fiber)
{
    uintptr_t bits = reinterpret_cast<uintptr_t>(fiber);
    ASSERT(!(bits >> 48));
    m_fiber2Lower = static_cast<uint16_t>(bits);
    m_fiber2Upper = static_cast<uint32_t>(bits >> 16);
}

ALWAYS_INLINE static void* allocateRopeCell(VM& vm)
{
    return vm.heapClient.allocateCell<ClassSpace::JSRopeString, JSRopeString>();
}

JSRopeString* JSRopeString::create(VM& vm, JSString* fiber0, JSString* fiber1)
{
    uintptr_t word = reinterpret_cast<uintptr_t>(fiber0) | isRopeInPointer;
    if (fiber0->is8Bit() && fiber1->is8Bit())
        word |= is8BitInPointer;
    unsigned length = fiber0->length() + fiber1->length();
    return new (allocateRopeCell(vm)) JSRopeString(vm, word, length, fiber1, nullptr);
}

JSRopeString* JSRopeString::create(VM& vm, JSString* fiber0, JSString* fiber1, JSString* fiber2)
{
    uintptr_t word = reinterpret_cast<uintptr_t>(fiber0) | isRopeInPointer;
    if (fiber0->is8Bit() && fiber1->is8Bit() && fiber2->is8Bit())
        word |= is8BitInPointer;
    unsigned length = fiber0->length() + fiber1->length() + fiber2->length();
    return new (allocateRopeCell(vm)) JSRopeString(vm, word, length, fiber1, fiber2);
}

JSRopeString* JSRopeString::createSubstringOfResolved(VM& vm, GCDeferralContext*, JSString* base, unsigned offset, unsigned length)
{
    StringImpl* body = base->tryGetValueImpl();
    ASSERT(body);
    uintptr_t word = isRopeInPointer | isSubstringInPointer | (body->is8Bit() ? is8BitInPointer : 0);
    return new (allocateRopeCell(vm)) JSRopeString(vm, word, length, base, reinterpret_cast<JSString*>(static_cast<uintptr_t>(offset)));
}

void RopeAccumulator::foldPendingStrings()
{
    RELEASE_ASSERT(!overflow);
    strings[0] = JSRopeString::create(vm, strings[0], strings[1], strings[2]);
    strings[1] = nullptr;
    strings[2] = nullptr;
    count = 1;
}

// Substrings.

static JSString* twoCharacterString(VM& vm, GCDeferralContext* deferralContext, LChar first, LChar second)
{
    LChar characters[2] = { first, second };
    unsigned hash = StringHasher::computeHash8Bit(std::span<const LChar>(characters, 2));
    JSString*& entry = vm.smallStrings.twoCharacterStringCacheEntry(hash);
    if (entry) {
        StringImpl* body = entry->tryGetValueImpl();
        if (body->hash() == hash && body->length() == 2 && body->at(0) == first && body->at(1) == second)
            return entry;
    }
    RefPtr<AtomStringImpl> atom = AtomStringImpl::add(std::span<const LChar>(characters, 2));
    entry = JSString::create(vm, deferralContext, String(atom.get()));
    return entry;
}

JSString* jsSubstring(VM& vm, GCDeferralContext* deferralContext, JSString* base, unsigned offset, unsigned length)
{
    if (!length)
        return vm.smallStrings.emptyString();
    if (base->isSubstring()) {
        auto* rope = static_cast<JSRopeString*>(base);
        offset += rope->substringOffset();
        base = rope->substringBase();
    }
    StringImpl* body = base->tryGetValueImpl();
    RELEASE_ASSERT(body);
    ASSERT(offset <= body->length() && length <= body->length() - offset);
    if (!offset && length == body->length())
        return base;
    if (length == 1) {
        UChar character = body->at(offset);
        if (character < SmallStrings::singleCharacterStringCount)
            return vm.smallStrings.singleCharacterString(static_cast<uint8_t>(character));
    } else if (length == 2) {
        UChar first = body->at(offset);
        UChar second = body->at(offset + 1);
        if (first < 0x80 && second < 0x80)
            return twoCharacterString(vm, deferralContext, static_cast<LChar>(first), static_cast<LChar>(second));
    }
    return JSRopeString::createSubstringOfResolved(vm, deferralContext, base, offset, length);
}

JSString* tryJSSubstringOfRope(VM& vm, JSString* string, unsigned offset, unsigned length)
{
    if (!length)
        return vm.smallStrings.emptyString();
    unsigned budget = 8;
    while (true) {
        if (!offset && length == string->length())
            return string;
        if (string->isSubstring()) {
            auto* rope = static_cast<JSRopeString*>(string);
            return jsSubstring(vm, nullptr, rope->substringBase(), offset + rope->substringOffset(), length);
        }
        if (!string->isRope())
            return jsSubstring(vm, nullptr, string, offset, length);
        if (!budget)
            return nullptr;
        --budget;
        // Descend into the fiber where the range starts; a range that ends
        // in a later fiber cannot be taken this way.
        auto* rope = static_cast<JSRopeString*>(string);
        JSString* next = nullptr;
        for (unsigned index = 0; index < 3 && !next; ++index) {
            JSString* fiber = rope->fiber(index);
            if (!fiber)
                return nullptr;
            unsigned fiberLength = fiber->length();
            if (offset >= fiberLength) {
                offset -= fiberLength;
                continue;
            }
            if (length > fiberLength - offset)
                return nullptr;
            next = fiber;
        }
        if (!next)
            return nullptr;
        string = next;
    }
}

// Reading characters.

StringView JSRopeString::substringView() const
{
    StringImpl* base = substringBase()->tryGetValueImpl();
    unsigned offset = substringOffset();
    if (offset >= base->length())
        return StringView(std::span<const LChar>());
    unsigned length = std::min(m_length, base->length() - offset);
    if (base->is8Bit())
        return StringView(base->span8().subspan(offset, length));
    return StringView(base->span16().subspan(offset, length));
}

template<typename CharacterType>
static void copyView(StringView view, CharacterType* destination)
{
    if (!view.length())
        return;
    if (view.is8Bit() == (sizeof(CharacterType) == 1)) {
        memcpy(destination, view.rawCharacters(), view.length() * sizeof(CharacterType));
        return;
    }
    if (view.is8Bit()) {
        const LChar* source = view.characters8();
        for (unsigned i = 0; i < view.length(); ++i)
            destination[i] = source[i];
        return;
    }
    const UChar* source = view.characters16();
    for (unsigned i = 0; i < view.length(); ++i)
        destination[i] = static_cast<CharacterType>(source[i]);
}

void copyCharacters(StringView view, LChar* destination) { copyView(view, destination); }
void copyCharacters(StringView view, UChar* destination) { copyView(view, destination); }

// Fills the buffer from its end towards its start: the last pushed cell is
// the rightmost not yet written.
template<typename CharacterType>
static void copyStringsToBuffer(Vector<JSString*, 32>& stack, std::span<CharacterType> buffer)
{
    CharacterType* start = buffer.data();
    CharacterType* end = start + buffer.size();
    while (!stack.isEmpty()) {
        JSString* string = stack.takeLast();
        if (string->isRope() && !string->isSubstring()) {
            auto* rope = static_cast<JSRopeString*>(string);
            stack.append(rope->fiber0());
            if (JSString* fiber1 = rope->fiber1())
                stack.append(fiber1);
            if (JSString* fiber2 = rope->fiber2())
                stack.append(fiber2);
            continue;
        }
        StringView view = string->isRope() ? string->view(nullptr) : StringView(*string->tryGetValueImpl());
        RELEASE_ASSERT(view.length() <= static_cast<size_t>(end - start));
        end -= view.length();
        copyView(view, end);
    }
    RELEASE_ASSERT(end == start);
}

template<typename CharacterType>
static void copyFibers(JSString* fiber0, JSString* fiber1, JSString* fiber2, std::span<CharacterType> buffer)
{
    Vector<JSString*, 32> stack;
    stack.append(fiber0);
    if (fiber1)
        stack.append(fiber1);
    if (fiber2)
        stack.append(fiber2);
    copyStringsToBuffer(stack, buffer);
}

void JSRopeString::copyFibersToBuffer(JSString* fiber0, JSString* fiber1, JSString* fiber2, std::span<LChar> buffer)
{
    copyFibers(fiber0, fiber1, fiber2, buffer);
}

void JSRopeString::copyFibersToBuffer(JSString* fiber0, JSString* fiber1, JSString* fiber2, std::span<UChar> buffer)
{
    copyFibers(fiber0, fiber1, fiber2, buffer);
}

template<typename CharacterType>
static void getCharactersOf(const JSString* string, std::span<CharacterType> buffer)
{
    Vector<JSString*, 32> stack;
    stack.append(const_cast<JSString*>(string));
    // A substring view clamped by its base may be shorter than the length.
    if (string->isSubstring()) {
        StringView view = string->view(nullptr);
        RELEASE_ASSERT(view.length() <= buffer.size());
        copyView(view, buffer.data());
        return;
    }
    RELEASE_ASSERT(buffer.size() >= string->length());
    copyStringsToBuffer(stack, buffer.first(string->length()));
}

void JSString::getCharacters8(std::span<LChar> buffer) const { getCharactersOf(this, buffer); }
void JSString::getCharacters16(std::span<UChar> buffer) const { getCharactersOf(this, buffer); }

// Resolution.

void JSRopeString::storeResolvedBody(StringImpl* body) const
{
    m_fiber = reinterpret_cast<uintptr_t>(body);
    if (body->isAtom())
        const_cast<JSRopeString*>(this)->setAtomFlag();
    // The body is released when the cell dies.
    vm().heap.classSpace(ClassSpace::JSRopeString)->setBlockDestructible(this);
}

// A new body of the rope's length holding its characters; the null string
// when the limits or the allocator refuse it.
static String createResolvedBody(const JSRopeString* rope)
{
    if (rope->ropeIs8Bit()) {
        std::span<LChar> buffer;
        String body = tryCreateStringBody(rope->ropeLength(), buffer);
        if (body.isNull())
            return body;
        JSRopeString::copyFibersToBuffer(rope->fiber0(), rope->fiber1(), rope->fiber2(), buffer);
        return body;
    }
    std::span<UChar> buffer;
    String body = tryCreateStringBody(rope->ropeLength(), buffer);
    if (body.isNull())
        return body;
    JSRopeString::copyFibersToBuffer(rope->fiber0(), rope->fiber1(), rope->fiber2(), buffer);
    return body;
}

// The body for a rope of at least one character: a substring rope shares its
// base's characters; a plain rope gets a new body. `cost` is the new body's
// bytes, 0 for a shared one.
static String resolvedBodyFor(const JSRopeString* rope, size_t& cost)
{
    cost = 0;
    if (rope->isSubstring())
        return String(rope->substringBase()->tryGetValueImpl()).substringSharingImpl(rope->substringOffset(), rope->ropeLength());
    String body = createResolvedBody(rope);
    if (!body.isNull()) {
        body.impl()->claimCostReport();
        cost = body.impl()->characterBytes();
    }
    return body;
}

// resolvedBodyFor, throwing "Out of memory" into the realm (when there is
// one) for a body that could not be made.
static String resolvedBodyOrThrow(const JSRopeString* rope, JSGlobalObject* globalObject, size_t& cost)
{
    String body = resolvedBodyFor(rope, cost);
    if (body.isNull() && globalObject) {
        ThrowScope scope(globalObject->vm());
        throwOutOfMemoryError(globalObject, scope);
    }
    return body;
}

String JSRopeString::resolveRopeNoGC() const
{
    if (!isRope())
        return String(tryGetValueImpl());
    size_t cost;
    String body = m_length ? resolvedBodyFor(this, cost) : String(StringImpl::empty());
    if (body.isNull())
        return body;
    body.impl()->ref();
    storeResolvedBody(body.impl());
    return body;
}

String JSRopeString::resolveRope(JSGlobalObject* globalObject) const
{
    if (!isRope())
        return String(tryGetValueImpl());
    size_t cost = 0;
    String body = m_length ? resolvedBodyOrThrow(this, globalObject, cost) : String(StringImpl::empty());
    if (body.isNull())
        return body;
    body.impl()->ref();
    storeResolvedBody(body.impl());
    if (cost > minimumReportedCost)
        vm().heap.reportExtraMemoryAllocated(this, cost);
    return body;
}

// Calls the functor with the characters of a rope of at most
// maxLengthForOnStackResolve characters, gathered without a heap body.
template<typename Functor>
static auto withShortRopeCharacters(const JSRopeString* rope, Functor&& functor)
{
    if (rope->isSubstring()) {
        StringView view = rope->view(nullptr);
        if (view.is8Bit())
            return functor(view.span8());
        return functor(view.span16());
    }
    if (rope->ropeIs8Bit()) {
        LChar buffer[JSRopeString::maxLengthForOnStackResolve];
        std::span<LChar> characters(buffer, rope->ropeLength());
        JSRopeString::copyFibersToBuffer(rope->fiber0(), rope->fiber1(), rope->fiber2(), characters);
        return functor(std::span<const LChar>(characters));
    }
    UChar buffer[JSRopeString::maxLengthForOnStackResolve];
    std::span<UChar> characters(buffer, rope->ropeLength());
    JSRopeString::copyFibersToBuffer(rope->fiber0(), rope->fiber1(), rope->fiber2(), characters);
    return functor(std::span<const UChar>(characters));
}

std::pair<JSString*, RefPtr<AtomStringImpl>> JSRopeString::resolveRopeToAtomString(JSGlobalObject* globalObject) const
{
    JSString* self = const_cast<JSRopeString*>(this);
    if (!isRope()) {
        RefPtr<AtomStringImpl> atom = AtomStringImpl::add(tryGetValueImpl());
        return { self, atom };
    }
    VM& vm = this->vm();
    if (m_length <= maxLengthForOnStackResolve) {
        RefPtr<AtomStringImpl> atom = withShortRopeCharacters(this, [](auto characters) { return AtomStringImpl::add(characters); });
        bool justMade = atom->hasOneRef();
        atom->ref();
        storeResolvedBody(atom.get());
        if (justMade && !atom->isStatic()) {
            if (StringImpl* owner = atom->claimCostReport()) {
                size_t cost = owner->characterBytes();
                if (cost > minimumReportedCost)
                    vm.heap.reportExtraMemoryAllocated(this, cost);
            }
        }
        return { self, atom };
    }
    size_t cost = 0;
    String body = resolvedBodyOrThrow(this, globalObject, cost);
    if (body.isNull())
        return { self, nullptr };
    RefPtr<AtomStringImpl> atom = AtomStringImpl::add(body.impl());
    atom->ref();
    storeResolvedBody(atom.get());
    // Only a new body that became the atom is memory the cell now holds; an
    // existing atom made the new body garbage, freed with `body` below.
    if (cost > minimumReportedCost && atom.get() == body.impl())
        vm.heap.reportExtraMemoryAllocated(this, cost);
    return { self, atom };
}

std::pair<JSString*, RefPtr<AtomStringImpl>> JSRopeString::resolveRopeToExistingAtomString(JSGlobalObject* globalObject) const
{
    JSString* self = const_cast<JSRopeString*>(this);
    if (!isRope())
        return { self, AtomStringImpl::lookUp(tryGetValueImpl()) };
    VM& vm = this->vm();
    if (m_length <= maxLengthForOnStackResolve) {
        RefPtr<AtomStringImpl> atom = withShortRopeCharacters(this, [](auto characters) { return AtomStringImpl::lookUp(characters); });
        if (!atom)
            return { self, nullptr };
        atom->ref();
        storeResolvedBody(atom.get());
        return { self, atom };
    }
    size_t cost = 0;
    String body = resolvedBodyOrThrow(this, globalObject, cost);
    if (body.isNull())
        return { nullptr, nullptr };
    RefPtr<AtomStringImpl> atom = body.impl()->isAtom() ? RefPtr<AtomStringImpl>(static_cast<AtomStringImpl*>(body.impl())) : AtomStringImpl::lookUp(body.impl());
    StringImpl* stored = atom ? atom.get() : body.impl();
    stored->ref();
    storeResolvedBody(stored);
    if (cost > minimumReportedCost)
        vm.heap.reportExtraMemoryAllocated(this, cost);
    return { self, atom };
}

String JSString::value(JSGlobalObject* globalObject) const
{
    if (isRope())
        return static_cast<const JSRopeString*>(this)->resolveRope(globalObject);
    return String(tryGetValueImpl());
}

StringView JSString::view(JSGlobalObject* globalObject) const
{
    if (isSubstring())
        return static_cast<const JSRopeString*>(this)->substringView();
    if (isRope()) {
        String body = static_cast<const JSRopeString*>(this)->resolveRope(globalObject);
        if (body.isNull())
            return StringView();
    }
    return StringView(*tryGetValueImpl());
}

// Equality and access.

bool JSString::equal(JSGlobalObject* globalObject, JSString* a, JSString* b)
{
    if (a == b)
        return true;
    StringImpl* implA = a->tryGetValueImpl();
    StringImpl* implB = b->tryGetValueImpl();
    if (LIKELY(implA && implB))
        return KTL::equal(implA, implB);
    return equalSlowCase(globalObject, a, b);
}

bool JSString::equalSlowCase(JSGlobalObject* globalObject, JSString* a, JSString* b)
{
    unsigned length = a->length();
    if (length != b->length())
        return false;
    VM& vm = a->vm();
    StringView viewA = a->view(globalObject);
    if (vm.hasPendingException())
        return false;
    StringView viewB = b->view(globalObject);
    if (vm.hasPendingException())
        return false;
    if (!length || viewA.rawCharacters() == viewB.rawCharacters())
        return true;
    return viewA == viewB;
}

JSString* JSString::getIndex(JSGlobalObject* globalObject, unsigned index)
{
    VM& vm = globalObject->vm();
    StringView view = this->view(globalObject);
    if (vm.hasPendingException())
        return nullptr;
    UChar character = view[index];
    if (character < SmallStrings::singleCharacterStringCount)
        return vm.smallStrings.singleCharacterString(static_cast<uint8_t>(character));
    return JSString::create(vm, StringImpl::create(std::span<const UChar>(&character, 1)));
}

double JSString::toNumber(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    StringView view = this->view(globalObject);
    if (vm.hasPendingException())
        return 0;
    return jsToNumber(view);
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
        JSString* character = getIndex(globalObject, *index);
        if (!character)
            return false;
        slot.setValueWithoutBase(PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly, character);
        return true;
    }
    return false;
}

// The class record "string".

Structure* JSString::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    // Marking an object prototype as one comes with prototype bookkeeping;
    // the VM's string structure has none.
    RELEASE_ASSERT(!prototype.isObject());
    return Structure::create(vm, globalObject, prototype, TypeInfo(StringType, 0x08, 0x0700), info(), NonArray, 0);
}

void JSString::destroy(JSCell* cell)
{
    auto* string = static_cast<JSString*>(cell);
    // Unresolved ropes own no body.
    if (string->isRope())
        return;
    uintptr_t word = string->m_fiber;
    string->m_fiber = 0;
    if (word)
        reinterpret_cast<StringImpl*>(word)->deref();
}

// Reads the value word once: a rope the mutator resolves meanwhile keeps its
// fiber words, so the fibers read after a rope word are still its fibers.
template<typename Append>
static void visitString(JSString* string, AbstractSlotVisitor& visitor, const Append& append)
{
    auto* rope = static_cast<JSRopeString*>(string);
    uintptr_t word = *reinterpret_cast<volatile uintptr_t*>(reinterpret_cast<char*>(string) + JSString::offsetOfValue());
    if (!(word & JSString::isRopeInPointer)) {
        if (word)
            visitor.countExtraMemory(JSString::costShare(reinterpret_cast<StringImpl*>(word)));
        return;
    }
    if (word & JSString::isSubstringInPointer) {
        append(rope->substringBase());
        return;
    }
    append(reinterpret_cast<JSString*>(word & ~JSString::ropeFlagMask));
    if (JSString* fiber1 = rope->fiber1()) {
        append(fiber1);
        if (JSString* fiber2 = rope->fiber2())
            append(fiber2);
    }
}

void JSString::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSCell::markChildren(cell, visitor);
    visitString(static_cast<JSString*>(cell), visitor, [&](JSString* fiber) { visitor.appendUnbarriered(fiber); });
}

void JSString::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSCell::markChildrenAbstract(cell, visitor);
    visitString(static_cast<JSString*>(cell), visitor, [&](JSString* fiber) { visitor.appendIfUnmarked(fiber); });
}

void JSString::dumpCell(const JSCell* cell, PrintStream& out)
{
    auto* string = static_cast<const JSString*>(cell);
    char pointer[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(pointer, cell);
    out.printf("<%s, %s, [%u], ", pointer, cell->structure()->classInfoForCells()->className, string->length());
    if (string->isSubstring())
        out.printf("[substring]");
    else if (string->isRope())
        out.printf("[rope]");
    else if (StringImpl* body = string->tryGetValueImpl()) {
        KTL::formatPointerDigits(pointer, body->rawData());
        out.printf("[%s %s]", body->is8Bit() ? "8" : "16", pointer);
    }
    out.printf(">");
}

size_t JSString::costShare(const StringImpl* body)
{
    if (body->isStatic())
        return 0;
    size_t bytes = body->bufferKind() == StringImpl::BufferKind::Substring ? costShare(body->substringBase()) : body->characterBytes();
    size_t references = body->refCount() / StringImpl::s_refCountIncrement;
    return references ? (bytes + references - 1) / references : bytes;
}

size_t JSString::memoryFootprint(JSCell* cell)
{
    size_t size = CompleteSubspace::cellSize(cell);
    if (StringImpl* body = static_cast<JSString*>(cell)->tryGetValueImpl())
        size += costShare(body);
    return size;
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
