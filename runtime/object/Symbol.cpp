#include "runtime/object/Symbol.h"

#include "ktl/core/Assertions.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMWeakMap.h"

#include <atomic>
#include <cstring>
#include <new>

namespace ZVN {

struct SymbolLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(Symbol, m_symbolImpl) == Symbol::offsetOfSymbolImpl()); // "Symbol_symbolImpl"
    static_assert(ZVN_FIELD_OFFSET(Symbol, m_description) == Symbol::offsetOfDescription()); // "Symbol_description"
    static_assert(ZVN_FIELD_OFFSET(Symbol, m_string) == Symbol::offsetOfString()); // "Symbol_string"
};

const ClassInfo Symbol::s_info = ZVN_CLASS_INFO("symbol", nullptr, nullptr, cellTypeRange(SymbolType, SymbolType), Symbol);

template<typename Visitor>
void Symbol::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* symbol = static_cast<Symbol*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(std::atomic_ref<JSString*>(symbol->m_description).load(std::memory_order_relaxed)));
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(std::atomic_ref<JSString*>(symbol->m_string).load(std::memory_order_relaxed)));
}

ZVN_DEFINE_MARK_CHILDREN(Symbol, JSCell)

Structure* Symbol::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(SymbolType), info());
}

Symbol::Symbol(VM& vm, SymbolStringImpl& uid, JSString* description)
    : JSCell(vm, vm.symbolStructure)
    , m_symbolImpl(&uid)
    , m_description(description)
    , m_string(nullptr)
{
    uid.ref();
}

void Symbol::destroy(JSCell* cell)
{
    static_cast<Symbol*>(cell)->m_symbolImpl->deref();
}

Symbol* Symbol::createAndRemember(VM& vm, SymbolStringImpl& uid, JSString* description)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::Symbol, Symbol>();
    auto* symbol = new (memory) Symbol(vm, uid, description);
    if (vm.symbolMap.isEmpty() && !vm.heap.isWeakMapRegistered(&vm.symbolMap))
        vm.heap.registerWeakMap(&vm.symbolMap, pruneRegisteredWeakMap<decltype(vm.symbolMap)>);
    vm.symbolMap.set(&uid, symbol);
    return symbol;
}

Symbol* Symbol::create(VM& vm, SymbolStringImpl& uid)
{
    auto found = vm.symbolMap.find(&uid);
    // A collection may have cleared the value of a dead symbol.
    if (found != vm.symbolMap.end() && found->value)
        return found->value;
    return createAndRemember(vm, uid, nullptr);
}

Symbol* Symbol::create(VM& vm)
{
    Ref<SymbolStringImpl> uid = SymbolStringImpl::createNullSymbol();
    return createAndRemember(vm, uid.get(), nullptr);
}

Symbol* Symbol::createWithDescription(VM& vm, const String& description, JSString* descriptionCell)
{
    Ref<SymbolStringImpl> uid = SymbolStringImpl::create(*(description.impl() ? description.impl() : StringImpl::empty()));
    return createAndRemember(vm, uid.get(), descriptionCell);
}

PropertyName Symbol::propertyName() const
{
    return PropertyName(m_symbolImpl);
}

JSString* Symbol::descriptiveString(JSGlobalObject* globalObject)
{
    if (m_string)
        return m_string;
    VM& vm = globalObject->vm();
    static constexpr char prefix[] = "Symbol(";
    constexpr unsigned prefixLength = sizeof(prefix) - 1;
    unsigned length = m_symbolImpl->length();
    String text;
    if (length <= stringLengthLimits().maxLength8Bit - (prefixLength + 1)) {
        unsigned total = length + prefixLength + 1;
        auto fill = [&](auto characters) {
            for (unsigned i = 0; i < prefixLength; ++i)
                characters[i] = prefix[i];
            for (unsigned i = 0; i < length; ++i)
                characters[prefixLength + i] = m_symbolImpl->at(i);
            characters[total - 1] = ')';
        };
        if (m_symbolImpl->is8Bit()) {
            std::span<LChar> characters;
            text = tryCreateStringBody(total, characters);
            if (!text.isNull())
                fill(characters);
        } else {
            std::span<UChar> characters;
            text = tryCreateStringBody(total, characters);
            if (!text.isNull())
                fill(characters);
        }
    }
    if (text.isNull()) {
        ThrowScope scope(vm);
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    m_string = JSString::create(vm, std::move(text));
    vm.writeBarrier(this, JSValue(m_string));
    return m_string;
}

JSString* Symbol::description(VM& vm)
{
    if (m_description)
        return m_description;
    if (m_symbolImpl->isNullSymbol())
        return nullptr;
    unsigned length = m_symbolImpl->length();
    if (!length)
        m_description = vm.smallStrings.emptyString();
    else if (length == 1 && m_symbolImpl->at(0) < SmallStrings::singleCharacterStringCount)
        m_description = vm.smallStrings.singleCharacterString(static_cast<uint8_t>(m_symbolImpl->at(0)));
    else if (m_symbolImpl->is8Bit())
        m_description = JSString::create(vm, StringImpl::create(m_symbolImpl->span8()));
    else
        m_description = JSString::create(vm, StringImpl::create(m_symbolImpl->span16()));
    vm.writeBarrier(this, JSValue(m_description));
    return m_description;
}

// The builtins.

JSValue callSymbol(JSGlobalObject* globalObject, JSValue argument)
{
    VM& vm = globalObject->vm();
    if (argument.isEmpty() || argument.isUndefined())
        return Symbol::create(vm);
    ThrowScope scope(vm);
    JSString* description = argument.toString(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    String text = description->value(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return Symbol::createWithDescription(vm, text, description);
}

JSValue symbolFor(JSGlobalObject* globalObject, JSValue key)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSString* keyString = (key.isEmpty() ? jsUndefined() : key).toString(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    String text = keyString->value(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    Ref<SymbolStringImpl> uid = vm.symbolRegistry.symbolForKey(text);
    return Symbol::create(vm, uid.get());
}

JSValue symbolKeyFor(JSGlobalObject* globalObject, JSValue argument)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (argument.isEmpty() || !argument.isSymbol())
        return throwTypeError(globalObject, scope, "Symbol.keyFor requires that the first argument be a symbol"_s);
    Symbol* symbol = asSymbol(argument);
    if (!symbol->uid().isRegistered() || !symbol->uid().symbolRegistry())
        return jsUndefined();
    return symbol->description(vm);
}

// The symbol of a this value that is a symbol or a Symbol object.
static Symbol* thisSymbol(JSValue thisValue)
{
    if (thisValue.isSymbol())
        return asSymbol(thisValue);
    if (thisValue.isObject()) {
        if (auto* wrapper = jsDynamicCast<SymbolObject>(thisValue.asCell())) {
            JSValue internal = wrapper->internalValue();
            if (internal.isSymbol())
                return asSymbol(internal);
        }
    }
    return nullptr;
}

JSValue symbolProtoFuncToString(JSGlobalObject* globalObject, JSValue thisValue)
{
    ThrowScope scope(globalObject->vm());
    Symbol* symbol = thisSymbol(thisValue);
    if (!symbol)
        return throwTypeError(globalObject, scope, "Symbol.prototype.toString requires that |this| be a symbol or a symbol object"_s);
    JSString* string = symbol->descriptiveString(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return string;
}

JSValue symbolProtoFuncValueOf(JSGlobalObject* globalObject, JSValue thisValue)
{
    ThrowScope scope(globalObject->vm());
    Symbol* symbol = thisSymbol(thisValue);
    if (!symbol)
        return throwTypeError(globalObject, scope, "Symbol.prototype.valueOf requires that |this| be a symbol or a symbol object"_s);
    return symbol;
}

JSValue symbolProtoGetterDescription(JSGlobalObject* globalObject, JSValue thisValue)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Symbol* symbol = thisSymbol(thisValue);
    if (!symbol)
        return throwTypeError(globalObject, scope, "Symbol.prototype.description requires that |this| be a symbol or a symbol object"_s);
    JSString* description = symbol->description(vm);
    return description ? JSValue(description) : jsUndefined();
}

} // namespace ZVN
