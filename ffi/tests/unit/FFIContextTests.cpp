#include "FFIRealmTestSupport.h"

#include "ffi/FFIContext.h"
#include "ffi/FFIValueConversions.h"
#include "ktl/threading/Thread.h"
#include "runtime/object/JSString.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

TEST(FFIScratch, RequestsThatDoNotFitStartChunksOfAtLeast4096Bytes)
{
    FFIScratch scratch;
    auto first = scratch.allocate(3000);
    auto second = scratch.allocate(3000);
    ASSERT_TRUE(first.memory && second.memory);
    EXPECT_EQ(first.size, 3000u);
    ASSERT_EQ(scratch.chunks().size(), 2u);
    EXPECT_EQ(scratch.chunks()[0].size, 4096u);
    EXPECT_EQ(scratch.chunks()[1].size, 4096u);
    EXPECT_EQ(second.memory, scratch.chunks()[1].memory);

    // What is left of the last chunk serves small requests in order.
    auto third = scratch.allocate(96);
    EXPECT_EQ(static_cast<char*>(third.memory), scratch.chunks()[1].memory + 3000);

    auto large = scratch.allocate(5000);
    ASSERT_EQ(scratch.chunks().size(), 3u);
    EXPECT_EQ(scratch.chunks()[2].size, 5000u);
    EXPECT_EQ(large.memory, scratch.chunks()[2].memory);
    EXPECT_EQ(scratch.offset(), 5000u);
}

TEST(FFIScratch, ReleaseKeepsASmallFirstChunkForReuseAndFreesALargeOne)
{
    FFIScratch scratch;
    char* firstChunk = static_cast<char*>(scratch.allocate(100).memory);
    scratch.allocate(4000);
    scratch.allocate(8000);
    scratch.release();
    ASSERT_EQ(scratch.chunks().size(), 1u);
    EXPECT_EQ(scratch.chunks()[0].size, 4096u);
    EXPECT_EQ(scratch.offset(), 0u);
    EXPECT_EQ(scratch.allocate(10).memory, firstChunk);

    FFIScratch big;
    big.allocate(100000);
    ASSERT_EQ(big.chunks().size(), 1u);
    big.release();
    EXPECT_TRUE(big.chunks().isEmpty());
    EXPECT_EQ(big.offset(), 0u);

    // 65,536 bytes is still kept.
    FFIScratch limit;
    limit.allocate(65536);
    limit.release();
    EXPECT_EQ(limit.chunks().size(), 1u);
}

class FFIContextTest : public FFIRealmTest { };

TEST_F(FFIContextTest, ASecondRequestReturnsTheExistingContextWithItsStateIntact)
{
    FFIContext& context = ensureFFIContext(globalObject());
    EXPECT_EQ(existingFFIContext(globalObject()), &context);
    context.enter();
    auto bytes = context.scratch().allocate(6);
    memcpy(bytes.memory, "kept!", 6);
    JSString* string = JSString::create(vm(), String::fromUTF8("h\xc3\xa9"));
    CString encoded = context.cachedUTF8(*string->tryGetValueImpl());

    FFIContext& again = ensureFFIContext(globalObject());
    EXPECT_EQ(&again, &context);
    EXPECT_STREQ(static_cast<const char*>(bytes.memory), "kept!");
    ASSERT_EQ(again.utf8Cache().size(), context.utf8Cache().size());
    EXPECT_EQ(again.cachedUTF8(*string->tryGetValueImpl()).data(), encoded.data());
    context.leave();
    EXPECT_EQ(context.nesting(), 0u);
}

TEST_F(FFIContextTest, NestedCallsKeepTheOuterCallsBytesUntilTheOutermostEnds)
{
    FFIContext& context = ensureFFIContext(globalObject());
    context.enter();
    auto outer = context.scratch().allocate(6);
    memcpy(outer.memory, "outer", 6);
    context.enter();
    context.scratch().allocate(5000);
    context.leave();
    EXPECT_STREQ(static_cast<const char*>(outer.memory), "outer");
    EXPECT_EQ(context.scratch().chunks().size(), 2u);
    context.leave();
    EXPECT_EQ(context.scratch().chunks().size(), 1u);
    EXPECT_EQ(context.scratch().offset(), 0u);
}

TEST_F(FFIContextTest, JoinsTheObserverListAndReleasesIdleScratchOnlyWhenNoCallRuns)
{
    FFIContext& context = ensureFFIContext(globalObject());
    EXPECT_NE(vm().observers.find(static_cast<VMObserver*>(&context)), notFound);
    context.enter();
    context.scratch().allocate(10);
    context.releaseIdleMemory();
    EXPECT_EQ(context.scratch().chunks().size(), 1u);
    context.leave();
    EXPECT_EQ(context.scratch().chunks().size(), 1u);
    context.releaseIdleMemory();
    EXPECT_TRUE(context.scratch().chunks().isEmpty());
}

TEST_F(FFIContextTest, TheUTF8CacheEncodesOnceAndReplacesTheLeastRecentlyUsedOf64)
{
    FFIContext& context = ensureFFIContext(globalObject());
    auto nonASCII = [&](unsigned i) {
        return JSString::create(vm(), String::fromUTF8(("\xc3\xa9" + std::to_string(i)).c_str()));
    };
    size_t before = context.utf8Cache().size();
    JSString* first = nonASCII(1000);
    CString once = context.cachedUTF8(*first->tryGetValueImpl());
    CString twice = context.cachedUTF8(*first->tryGetValueImpl());
    EXPECT_EQ(once.data(), twice.data());
    EXPECT_EQ(context.utf8Cache().size(), before + 1);

    Vector<JSString*> strings;
    while (context.utf8Cache().size() < FFIContext::utf8CacheCapacity) {
        strings.append(nonASCII(strings.size()));
        context.cachedUTF8(*strings.last()->tryGetValueImpl());
    }
    // Use the oldest entry again: the next one in age makes room.
    StringImpl* victim = context.utf8Cache()[1].string.get();
    context.cachedUTF8(*context.utf8Cache()[0].string);
    JSString* extra = nonASCII(5000);
    context.cachedUTF8(*extra->tryGetValueImpl());
    EXPECT_EQ(context.utf8Cache().size(), FFIContext::utf8CacheCapacity);
    EXPECT_EQ(context.utf8Cache()[1].string.get(), extra->tryGetValueImpl());
    for (auto& entry : context.utf8Cache())
        EXPECT_NE(entry.string.get(), victim);
}

TEST_F(FFIContextTest, ALoneSurrogateBecomesTheReplacementCharacter)
{
    FFIContext& context = ensureFFIContext(globalObject());
    const UChar units[] = { 'a', 0xd800, 'b' };
    JSString* string = JSString::create(vm(), StringImpl::create(std::span<const UChar>(units, 3)));
    CString bytes = context.cachedUTF8(*string->tryGetValueImpl());
    EXPECT_EQ(std::string(bytes.data(), bytes.length()), "a\xef\xbf\xbd"
                                                         "b");
}

using FFIContextDeathTest = FFIContextTest;

TEST_F(FFIContextDeathTest, MakingAContextWithoutTheAPILockEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        JSGlobalObject* fresh = JSGlobalObject::create(vm());
        EXPECT_FALSE(existingFFIContext(fresh));
        Ref<Thread> other = Thread::create("ffi-context-maker"_s, [fresh] { ensureFFIContext(fresh); });
        other->waitForCompletion();
    },
        "");
}

} // namespace
} // namespace ZVN
