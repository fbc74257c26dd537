// The realm's per-locale formatter caches and the Function constructor's
// executable cache.

#include "FunctionTestSupport.h"

#include "heap/tests/DeadStack.h"
#include "parser/SourceProvider.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"

#include <functional>
#include <memory>

namespace ZVN {
namespace {

class RealmCaches : public FunctionTest { };

TEST_F(RealmCaches, ALocaleEntryAnswersForEqualTextUnderTheSameEpoch)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    RealmLocaleCache cache;
    EXPECT_EQ(cache.lookup(String("en-US"_s)), nullptr);

    JSObject* formatter = plainObject(jsNull());
    String locale = String::fromUTF8("en-US");
    cache.store(vm(), realm, formatter, locale);
    EXPECT_EQ(cache.lookup(locale), formatter);
    // Another string of the same characters, 8-bit or 16-bit.
    EXPECT_EQ(cache.lookup(String::fromUTF8("en-US")), formatter);
    const UChar wide[] = { 'e', 'n', '-', 'U', 'S' };
    EXPECT_EQ(cache.lookup(String(std::span<const UChar>(wide))), formatter);
    for (const char* other : { "en", "en-us", "en-US-x", "" }) {
        SCOPED_TRACE(other);
        EXPECT_EQ(cache.lookup(String::fromUTF8(other)), nullptr);
    }

    // A new locale epoch makes the entry stale until it is replaced.
    bumpLocaleEpoch();
    EXPECT_EQ(cache.lookup(locale), nullptr);
    JSObject* replacement = plainObject(jsNull());
    cache.store(vm(), realm, replacement, locale);
    EXPECT_EQ(cache.lookup(locale), replacement);

    cache.clear();
    EXPECT_EQ(cache.lookup(locale), nullptr);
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

} // namespace
} // namespace ZVN
