// The realm's caches: the last collator and number format made for a locale
// string without options, the Function constructor's last executable, and
// the weak set of the realm's deferred-work tickets.
//
// The engine raises the process's locale epoch when the locale environment
// changes; the VM copies it at each outermost entry. A locale entry is
// current only while the VM's copy is the process's epoch and the entry's
// stamp: an entry made after a change but before the VM caught up carries
// the VM's old copy, and is not taken for current once the VM catches up.

#include "heap/WeakBlock.h"
#include "parser/SourceProvider.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/TicketSet.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/object/JSString.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <utility>

namespace ZVN {

JSCell* RealmLocaleCache::lookup(const VM& vm, const String& requested) const
{
    if (!cell)
        return nullptr;
    uint64_t current = intlCacheLocaleEpoch(vm);
    if (current != g_localeEpoch || epoch != current)
        return nullptr;
    if (locale.impl() != requested.impl() && !(locale == requested))
        return nullptr;
    return cell;
}

void RealmLocaleCache::store(VM& vm, JSGlobalObject* owner, JSCell* newCell, const String& newLocale)
{
    locale = newLocale;
    epoch = intlCacheLocaleEpoch(vm);
    cell = newCell;
    vm.writeBarrier(owner, JSValue(newCell));
}

void RealmLocaleCache::clear()
{
    cell = nullptr;
    locale = String();
    epoch = 0;
}

IntlCollator* JSGlobalObject::collatorForLocale(JSString* localeString)
{
    VM& vm = this->vm();
    String locale = localeString->value(this);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    RealmLocaleCache& cache = collatorCache();
    if (JSCell* cached = cache.lookup(vm, locale))
        return static_cast<IntlCollator*>(cached);
    IntlCollator* collator = IntlCollator::create(vm, collatorStructure());
    collator->initializeCollator(this, JSValue(localeString), jsUndefined());
    if (vm.exception())
        return nullptr;
    cache.store(vm, this, collator, locale);
    return collator;
}

IntlNumberFormat* JSGlobalObject::numberFormatForLocale(JSString* localeString)
{
    VM& vm = this->vm();
    String locale = localeString->value(this);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    RealmLocaleCache& cache = numberFormatCache();
    if (JSCell* cached = cache.lookup(vm, locale))
        return static_cast<IntlNumberFormat*>(cached);
    Structure* structure = m_numberFormatClass.structure(this);
    if (!structure)
        return nullptr;
    IntlNumberFormat* format = IntlNumberFormat::create(vm, structure);
    format->initializeNumberFormat(this, JSValue(localeString), jsUndefined());
    if (vm.exception())
        return nullptr;
    cache.store(vm, this, format, locale);
    return format;
}

namespace {

// The Function constructor's kinds by parse mode: 0 normal, 1 generator, 2
// async, 3 async generator.
uint8_t functionConstructorKind(uint8_t parseMode)
{
    switch (parseMode) {
    case SourceParseMode::GeneratorBodyMode:
    case SourceParseMode::GeneratorWrapperFunctionMode:
        return 1;
    case 9:
    case 10:
    case 11:
        return 2;
    case SourceParseMode::AsyncGeneratorBodyMode:
    case SourceParseMode::AsyncGeneratorWrapperFunctionMode:
        return 3;
    default:
        return 0;
    }
}

// The text before the name: "function ", "function* ", "async function ",
// "async function* ".
constexpr unsigned functionConstructorPrefixLengths[] = { 9, 10, 15, 16 };

bool sameOrigin(const String& a, const String& b)
{
    if (a.impl() == b.impl())
        return true;
    return !a.isNull() && !b.isNull() && a == b;
}

} // namespace

FunctionExecutable* JSGlobalObject::cachedFunctionConstructorExecutable(const FunctionConstructorCacheKey& key)
{
    VM& vm = this->vm();
    // Code for the debugger or the profilers is made afresh. The attached
    // debugger has no type here yet that would say whether it asks for
    // debugger code, so any attached debugger counts as asking.
    if (m_debugger)
        return nullptr;
    if (Options::forceDebuggerBytecodeGeneration() || Options::debuggerTriggersBreakpointException())
        return nullptr;
    if (vm.typeProfiler() || vm.controlFlowProfiler())
        return nullptr;
    if (!m_functionConstructorCache || m_functionConstructorCache->state() != WeakHandleState::Live)
        return nullptr;
    auto* executable = static_cast<FunctionExecutable*>(m_functionConstructorCache->jsValue().asCell());

    if (key.kind >= std::size(functionConstructorPrefixLengths))
        return nullptr;
    if (functionConstructorKind(executable->parseMode()) != key.kind)
        return nullptr;
    const String& name = executable->unlinkedExecutable()->declaredName();
    if (!(name == key.name))
        return nullptr;

    // The body follows the prefix and the name, and the text from there on
    // must be the same.
    SourceProvider* provider = executable->sourceProvider();
    if (!provider)
        return nullptr;
    unsigned bodyStart = functionConstructorPrefixLengths[key.kind] + key.name.length();
    if (executable->sourceStartOffset() < 0 || static_cast<unsigned>(executable->sourceStartOffset()) != bodyStart)
        return nullptr;
    StringView cachedText = provider->source();
    StringView requestedText(key.sourceText);
    if (cachedText.length() < bodyStart || requestedText.length() < bodyStart)
        return nullptr;
    if (!equal(cachedText.substring(bodyStart, cachedText.length() - bodyStart), requestedText.substring(bodyStart, requestedText.length() - bodyStart)))
        return nullptr;

    LineColumn position = provider->startPosition();
    if (position.line != key.line || position.column != key.column)
        return nullptr;
    if (!sameOrigin(provider->sourceOrigin(), key.origin))
        return nullptr;
    if (provider->taintLevel(0) != key.taintLevels[0] || provider->taintLevel(1) != key.taintLevels[1])
        return nullptr;
    return executable;
}

void JSGlobalObject::setCachedFunctionConstructorExecutable(FunctionExecutable* executable)
{
    WeakHandleSlot* handle = WeakBlock::allocateHandle(vm().heap, executable, nullptr, nullptr);
    if (WeakHandleSlot* previous = std::exchange(m_functionConstructorCache, handle))
        WeakBlock::deallocateHandle(previous);
}

void JSGlobalObject::addWeakTicket(DeferredWorkTimer::Ticket& ticket)
{
    Locker locker { cellLock() };
    if (!m_weakTickets)
        m_weakTickets = new TicketSet;
    m_weakTickets->add(ticket);
    // The realm's marking reads the set.
    vm().writeBarrier(this);
}

Vector<Ref<DeferredWorkTimer::Ticket>> JSGlobalObject::liveWeakTickets()
{
    Vector<Ref<DeferredWorkTimer::Ticket>> tickets;
    Locker locker { cellLock() };
    if (TicketSet* set = m_weakTickets)
        set->copyLive(tickets);
    return tickets;
}

} // namespace ZVN
