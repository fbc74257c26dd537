// The realm's per-locale formatter caches, the Function constructor's
// executable cache and the weak set of deferred-work tickets.

#include "FunctionTestSupport.h"

#include "heap/tests/DeadStack.h"
#include "parser/SourceProvider.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/global/TicketSet.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VMEntryScope.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace ZVN {
namespace {

class RealmCaches : public FunctionTest { };

TEST_F(RealmCaches, ALocaleEntryAnswersForEqualTextUnderTheSameEpoch)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    RealmLocaleCache cache;
    EXPECT_EQ(cache.lookup(vm(), String("en-US"_s)), nullptr);

    JSObject* formatter = plainObject(jsNull());
    String locale = String::fromUTF8("en-US");
    cache.store(vm(), realm, formatter, locale);
    EXPECT_EQ(cache.lookup(vm(), locale), formatter);
    // Another string of the same characters, 8-bit or 16-bit.
    EXPECT_EQ(cache.lookup(vm(), String::fromUTF8("en-US")), formatter);
    const UChar wide[] = { 'e', 'n', '-', 'U', 'S' };
    EXPECT_EQ(cache.lookup(vm(), String(std::span<const UChar>(wide))), formatter);
    for (const char* other : { "en", "en-us", "en-US-x", "" }) {
        SCOPED_TRACE(other);
        EXPECT_EQ(cache.lookup(vm(), String::fromUTF8(other)), nullptr);
    }

    // A new locale epoch makes the entry stale until it is replaced. An
    // entry made before the VM's next outermost entry carries the VM's old
    // copy of the epoch: not current now, nor once the VM has caught up.
    bumpLocaleEpoch();
    EXPECT_EQ(cache.lookup(vm(), locale), nullptr);
    JSObject* early = plainObject(jsNull());
    cache.store(vm(), realm, early, locale);
    EXPECT_NE(cache.epoch, g_localeEpoch.load());
    EXPECT_EQ(cache.lookup(vm(), locale), nullptr);
    {
        VMEntryScope entry(vm(), realm);
    }
    ASSERT_EQ(intlCacheLocaleEpoch(vm()), g_localeEpoch.load());
    EXPECT_EQ(cache.lookup(vm(), locale), nullptr);
    JSObject* replacement = plainObject(jsNull());
    cache.store(vm(), realm, replacement, locale);
    EXPECT_EQ(cache.epoch, g_localeEpoch.load());
    EXPECT_EQ(cache.lookup(vm(), locale), replacement);

    cache.clear();
    EXPECT_EQ(cache.lookup(vm(), locale), nullptr);
    EXPECT_TRUE(cache.locale.isNull());
}

TEST_F(RealmCaches, AFailedInitialisationLeavesTheCachedFormatterInPlace)
{
    struct Case {
        const char* label;
        RealmLocaleCache& (JSGlobalObject::*cache)();
        std::function<JSCell*(JSGlobalObject*, JSString*)> request;
        std::function<JSCell*(JSGlobalObject*)> make;
        const char* message;
    };
    const Case cases[] = {
        { "collator", &JSGlobalObject::collatorCache, [](JSGlobalObject* g, JSString* s) -> JSCell* { return g->collatorForLocale(s); },
            [](JSGlobalObject* g) -> JSCell* { return IntlCollator::create(vm(), g->collatorStructure()); }, "Intl.Collator is not implemented yet" },
        { "number format", &JSGlobalObject::numberFormatCache, [](JSGlobalObject* g, JSString* s) -> JSCell* { return g->numberFormatForLocale(s); },
            [](JSGlobalObject* g) -> JSCell* { return IntlNumberFormat::create(vm(), g->numberFormatClass().structure(g)); }, "Intl.NumberFormat is not implemented yet" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSGlobalObject* realm = realmKeptForTheTest();
        RealmLocaleCache& cache = (realm->*c.cache)();
        // The VM catches up with the epoch an earlier case raised.
        {
            VMEntryScope entry(vm(), realm);
        }
        // Until the Intl services initialise formatters, every miss throws;
        // the entry below stands for one an earlier call made.
        JSCell* made = c.make(realm);
        cache.store(vm(), realm, made, String::fromUTF8("fr"));

        // Hits need no initialisation, for any string cell of the locale, a
        // rope among them.
        EXPECT_EQ(c.request(realm, string("fr")), made);
        EXPECT_EQ(c.request(realm, string("fr")), made);
        EXPECT_EQ(c.request(realm, JSRopeString::create(vm(), string("f"), string("r"))), made);
        EXPECT_FALSE(vm().exception());

        // Another locale, then the same one under a new epoch: each makes a
        // formatter whose initialisation throws; the entry stays.
        uint64_t stamp = cache.epoch;
        EXPECT_EQ(c.request(realm, string("de")), nullptr);
        EXPECT_EQ(exceptionMessage(), c.message);
        vm().clearPendingException();
        bumpLocaleEpoch();
        EXPECT_EQ(c.request(realm, string("fr")), nullptr);
        EXPECT_EQ(exceptionMessage(), c.message);
        vm().clearPendingException();
        EXPECT_EQ(cache.cell, made);
        EXPECT_EQ(cache.epoch, stamp);
        EXPECT_EQ(cache.locale, String::fromUTF8("fr"));
    }
}

// A provider over Function-constructor text, its executable linked over the
// range that starts after the prefix and the name.
struct ConstructedFunction {
    Ref<StringSourceProvider> provider;
    FunctionExecutable* executable;
};

ConstructedFunction constructFunction(VM& vm, const char* name, const char* text, uint8_t parseMode, unsigned bodyStart, LineColumn position = {})
{
    String source = String::fromUTF8(text);
    Ref<StringSourceProvider> provider = StringSourceProvider::create(source, String(), position);
    UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm, parseMode, String::fromUTF8(name), 1);
    FunctionExecutable* executable = unlinked->link(vm, nullptr, SourceCode(RefPtr<SourceProvider>(provider.ptr()), bodyStart, source.length()));
    return { std::move(provider), executable };
}

FunctionConstructorCacheKey keyFor(const char* name, const char* text, uint8_t kind)
{
    FunctionConstructorCacheKey key;
    key.name = String::fromUTF8(name);
    key.sourceText = String::fromUTF8(text);
    key.kind = kind;
    return key;
}

TEST_F(RealmCaches, TheFunctionConstructorCacheMatchesNameKindTextAndSource)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    const char* text = "function anonymous(a\n) {\nreturn a\n}";
    // "function " and "anonymous".
    ConstructedFunction made = constructFunction(vm(), "anonymous", text, SourceParseMode::NormalFunctionMode, 18);
    EXPECT_EQ(realm->cachedFunctionConstructorExecutable(keyFor("anonymous", text, 0)), nullptr);
    realm->setCachedFunctionConstructorExecutable(made.executable);
    EXPECT_EQ(realm->cachedFunctionConstructorExecutable(keyFor("anonymous", text, 0)), made.executable);

    struct Miss {
        const char* label;
        std::function<void(FunctionConstructorCacheKey&)> change;
    };
    const Miss misses[] = {
        { "another name", [](FunctionConstructorCacheKey& key) { key.name = String::fromUTF8("anonymoux"); } },
        { "another kind", [](FunctionConstructorCacheKey& key) { key.kind = 1; } },
        { "no such kind", [](FunctionConstructorCacheKey& key) { key.kind = 4; } },
        { "another body", [](FunctionConstructorCacheKey& key) { key.sourceText = String::fromUTF8("function anonymous(a\n) {\nreturn b\n}"); } },
        { "a longer body", [](FunctionConstructorCacheKey& key) { key.sourceText = String::fromUTF8("function anonymous(a\n) {\nreturn a\n} "); } },
        { "a shorter text", [](FunctionConstructorCacheKey& key) { key.sourceText = String::fromUTF8("function"); } },
        { "another line", [](FunctionConstructorCacheKey& key) { key.line = 1; } },
        { "another column", [](FunctionConstructorCacheKey& key) { key.column = 3; } },
        { "an origin", [](FunctionConstructorCacheKey& key) { key.origin = String::fromUTF8("https://example.test/"); } },
        { "a taint", [](FunctionConstructorCacheKey& key) { key.taintLevels[1] = 1; } },
    };
    for (const Miss& miss : misses) {
        SCOPED_TRACE(miss.label);
        FunctionConstructorCacheKey key = keyFor("anonymous", text, 0);
        miss.change(key);
        EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), nullptr);
    }

    // The text before the body does not take part: the caller rebuilt it
    // from the same name and kind.
    FunctionConstructorCacheKey key = keyFor("anonymous", "XXXXXXXXXXXXXXXXXX(a\n) {\nreturn a\n}", 0);
    EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), made.executable);

    // Origins are the same by identity or equal text; none on either side
    // is the same too.
    String origin = String::fromUTF8("https://example.test/");
    made.provider->setSourceOrigin(origin);
    key = keyFor("anonymous", text, 0);
    EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), nullptr);
    key.origin = String::fromUTF8("https://example.test/");
    EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), made.executable);
    key.origin = origin;
    EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), made.executable);
}

TEST_F(RealmCaches, EachKindHasItsOwnPrefixLength)
{
    struct Case {
        uint8_t parseMode;
        uint8_t kind;
        const char* text;
    };
    const Case cases[] = {
        { SourceParseMode::NormalFunctionMode, 0, "function f() {}" },
        { SourceParseMode::GeneratorWrapperFunctionMode, 1, "function* f() {}" },
        { 9, 2, "async function f() {}" },
        { SourceParseMode::AsyncGeneratorWrapperFunctionMode, 3, "async function* f() {}" },
    };
    JSGlobalObject* realm = realmKeptForTheTest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned bodyStart = std::string(c.text).find('(');
        ConstructedFunction made = constructFunction(vm(), "f", c.text, c.parseMode, bodyStart);
        realm->setCachedFunctionConstructorExecutable(made.executable);
        for (uint8_t kind = 0; kind < 4; ++kind)
            EXPECT_EQ(realm->cachedFunctionConstructorExecutable(keyFor("f", c.text, kind)), kind == c.kind ? made.executable : nullptr) << int(kind);
        // A body that does not start right after the name is not the
        // constructor's.
        ConstructedFunction shifted = constructFunction(vm(), "f", c.text, c.parseMode, bodyStart + 1);
        realm->setCachedFunctionConstructorExecutable(shifted.executable);
        EXPECT_EQ(realm->cachedFunctionConstructorExecutable(keyFor("f", c.text, c.kind)), nullptr);
    }
}

TEST_F(RealmCaches, DebuggingAndProfilingTurnTheFunctionConstructorCacheOff)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    const char* text = "function anonymous(\n) {\n\n}";
    ConstructedFunction made = constructFunction(vm(), "anonymous", text, SourceParseMode::NormalFunctionMode, 18);
    realm->setCachedFunctionConstructorExecutable(made.executable);
    FunctionConstructorCacheKey key = keyFor("anonymous", text, 0);
    ASSERT_EQ(realm->cachedFunctionConstructorExecutable(key), made.executable);

    struct Case {
        const char* label;
        std::function<void()> turnOn;
        std::function<void()> turnOff;
    };
    int debugger = 0;
    const Case cases[] = {
        { "debugger", [&] { realm->setDebugger(&debugger); }, [&] { realm->setDebugger(nullptr); } },
        { "forceDebuggerBytecodeGeneration", [] { Options::forceDebuggerBytecodeGeneration() = true; }, [] { Options::forceDebuggerBytecodeGeneration() = false; } },
        { "debuggerTriggersBreakpointException", [] { Options::debuggerTriggersBreakpointException() = true; }, [] { Options::debuggerTriggersBreakpointException() = false; } },
        { "type profiler", [] { ASSERT_TRUE(vm().enableTypeProfiler()); }, [] { ASSERT_TRUE(vm().disableTypeProfiler()); } },
        { "control-flow profiler", [] { ASSERT_TRUE(vm().enableControlFlowProfiler()); }, [] { ASSERT_TRUE(vm().disableControlFlowProfiler()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.turnOn();
        EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), nullptr);
        c.turnOff();
        EXPECT_EQ(realm->cachedFunctionConstructorExecutable(key), made.executable);
    }
}

// Hidden from the conservative scan while the collection runs.
constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

const char* const collectedText = "function anonymous(\n) {\n\n}";

NEVER_INLINE uintptr_t cacheAnExecutable(VM& vm, JSGlobalObject* realm, RefPtr<StringSourceProvider>& provider)
{
    ConstructedFunction made = constructFunction(vm, "anonymous", collectedText, SourceParseMode::NormalFunctionMode, 18);
    realm->setCachedFunctionConstructorExecutable(made.executable);
    provider = made.provider.ptr();
    return reinterpret_cast<uintptr_t>(made.executable) ^ hidingKey;
}

// The cached executable, hidden.
NEVER_INLINE uintptr_t cachedExecutable(JSGlobalObject* realm)
{
    return reinterpret_cast<uintptr_t>(realm->cachedFunctionConstructorExecutable(keyFor("anonymous", collectedText, 0))) ^ hidingKey;
}

TEST(RealmCachesCollectionTest, TheCacheDoesNotKeepItsExecutableAlive)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    {
        std::unique_ptr<VM> vm = VM::create();
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        vm->heap.protect(reinterpret_cast<JSCell*>(realm));
        RefPtr<StringSourceProvider> provider;
        uintptr_t hidden = cacheAnExecutable(*vm, realm, provider);
        EXPECT_EQ(cachedExecutable(realm), hidden);
        clearDeadStack();
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        EXPECT_EQ(cachedExecutable(realm), hidingKey);
        vm->heap.unprotect(reinterpret_cast<JSCell*>(realm));
    }
    Options::useGC() = savedUseGC;
}

// The realm's weak set of deferred-work tickets.
class RealmWeakTickets : public FunctionTest {
protected:
    using Ticket = DeferredWorkTimer::Ticket;

    static std::set<Ticket*> addresses(const Vector<Ref<Ticket>>& tickets)
    {
        std::set<Ticket*> result;
        for (const Ref<Ticket>& ticket : tickets)
            result.insert(ticket.ptr());
        return result;
    }
};

TEST_F(RealmWeakTickets, TheSetHoldsTicketsWeaklyAndTheSnapshotHoldsTheLiveOnes)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    // Asking does not make the set.
    EXPECT_TRUE(realm->liveWeakTickets().isEmpty());
    EXPECT_EQ(realm->weakTicketSet(), nullptr);

    Ref<Ticket> first = Ticket::create();
    Ref<Ticket> second = Ticket::create();
    RefPtr<Ticket> dropped = Ticket::create();
    for (Ticket* ticket : { first.ptr(), second.ptr(), dropped.get(), first.ptr() })
        realm->addWeakTicket(*ticket);
    TicketSet* set = realm->weakTicketSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->keyCount(), 3u);
    EXPECT_EQ(first->strongCount(), 1u);
    EXPECT_EQ(first->controlBlock().weakCount(), 1u);

    {
        Vector<Ref<Ticket>> snapshot = realm->liveWeakTickets();
        EXPECT_EQ(addresses(snapshot), (std::set<Ticket*> { first.ptr(), second.ptr(), dropped.get() }));
        EXPECT_EQ(first->strongCount(), 2u);
        // A ticket its owner drops lives on while a snapshot holds it.
        Ticket* kept = dropped.get();
        dropped = nullptr;
        EXPECT_TRUE(set->contains(*kept));
    }
    EXPECT_EQ(first->strongCount(), 1u);

    // The dead ticket is left out and its entry pruned; the pruning starts
    // the operation count again, against twice the entries left.
    Vector<Ref<Ticket>> snapshot = realm->liveWeakTickets();
    EXPECT_EQ(addresses(snapshot), (std::set<Ticket*> { first.ptr(), second.ptr() }));
    EXPECT_EQ(realm->weakTicketSet(), set);
    EXPECT_EQ(set->keyCount(), 2u);
    EXPECT_EQ(set->operationCount(), 0u);
    EXPECT_EQ(set->cleaningThreshold(), 4u);
}

TEST_F(RealmWeakTickets, AdditionsPruneDeadEntriesOnceTheyPassTwiceTheEntriesLeftLastTime)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    Vector<Ref<Ticket>> kept;
    Vector<RefPtr<Ticket>> dying;
    kept.append(Ticket::create());
    realm->addWeakTicket(kept[0].get());
    for (unsigned i = 0; i < 3; ++i) {
        dying.append(Ticket::create());
        realm->addWeakTicket(*dying.last());
    }
    // The snapshot prunes: four entries, a threshold of eight.
    EXPECT_EQ(realm->liveWeakTickets().size(), 4u);
    TicketSet* set = realm->weakTicketSet();
    ASSERT_EQ(set->cleaningThreshold(), 8u);
    dying.clear();

    // Eight additions stay within the threshold and keep the dead entries;
    // the ninth passes it, and the three dead entries go before it is added.
    for (unsigned i = 1; i <= 9; ++i) {
        SCOPED_TRACE(i);
        kept.append(Ticket::create());
        realm->addWeakTicket(kept.last().get());
        if (i < 9) {
            EXPECT_EQ(set->keyCount(), 4 + i);
            EXPECT_EQ(set->operationCount(), i);
        }
    }
    EXPECT_EQ(set->keyCount(), 10u);
    EXPECT_EQ(set->operationCount(), 0u);
    EXPECT_EQ(set->cleaningThreshold(), 18u);
    EXPECT_EQ(realm->liveWeakTickets().size(), kept.size());
}

TEST_F(RealmWeakTickets, ASnapshotFromAnotherThreadWhileTheRealmAddsHoldsEveryTicketAddedBeforeIt)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    constexpr unsigned count = 600;
    // Made before the reader starts, so that it may read the addresses.
    Vector<Ref<Ticket>> kept;
    for (unsigned i = 0; i < count; ++i)
        kept.append(Ticket::create());

    std::atomic<unsigned> added { 0 };
    std::atomic<unsigned> snapshots { 0 };
    std::atomic<bool> done { false };
    std::atomic<unsigned> missing { 0 };
    std::atomic<unsigned> duplicated { 0 };
    std::thread reader([&] {
        while (true) {
            bool finished = done.load(std::memory_order_acquire);
            unsigned before = added.load(std::memory_order_acquire);
            Vector<Ref<Ticket>> snapshot = realm->liveWeakTickets();
            std::set<Ticket*> seen = addresses(snapshot);
            if (seen.size() != snapshot.size())
                duplicated.fetch_add(1);
            for (unsigned i = 0; i < before; ++i) {
                if (!seen.count(kept[i].ptr()))
                    missing.fetch_add(1);
            }
            snapshots.fetch_add(1, std::memory_order_release);
            if (finished)
                return;
        }
    });

    for (unsigned i = 0; i < count; ++i) {
        realm->addWeakTicket(kept[i].get());
        added.store(i + 1, std::memory_order_release);
        // A ticket its owner drops at once; the reader may hold it last.
        realm->addWeakTicket(Ticket::create().get());
        // Now and then wait for a snapshot, so that some are taken while
        // the additions go on.
        if (!(i % 50)) {
            unsigned seen = snapshots.load(std::memory_order_acquire);
            while (snapshots.load(std::memory_order_acquire) == seen)
                std::this_thread::yield();
        }
    }
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_GT(snapshots.load(), count / 50);
    EXPECT_EQ(missing.load(), 0u);
    EXPECT_EQ(duplicated.load(), 0u);
    // The dropped tickets died once the reader let go of them.
    Vector<Ref<Ticket>> last = realm->liveWeakTickets();
    EXPECT_EQ(addresses(last), addresses(kept));
    EXPECT_EQ(realm->weakTicketSet()->keyCount(), count);
}

TEST(RealmWeakTicketsTeardown, ADestroyedRealmReleasesItsWeakReferences)
{
    Ref<DeferredWorkTimer::Ticket> ticket = DeferredWorkTimer::Ticket::create();
    VM* vm = VM::create().release();
    {
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        realm->addWeakTicket(ticket.get());
        EXPECT_EQ(ticket->controlBlock().weakCount(), 1u);
    }
    // The VM's destruction destroys every realm.
    vm->deref();
    EXPECT_EQ(ticket->controlBlock().weakCount(), 0u);
    EXPECT_EQ(ticket->strongCount(), 1u);
}

} // namespace
} // namespace ZVN
