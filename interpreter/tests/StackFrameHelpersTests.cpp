#include "interpreter/StackFrameHelpers.h"
#include "ktl/tests/StringTestSupport.h"

#include "heap/FunctionMarkingConstraint.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/tests/DeadStack.h"
#include "runtime/error/StackTraceFrame.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using StringTestSupport::utf8Text;

// Answers a fixed replacement (or null) and records the URLs it was asked.
class RecordingHook final : public SourceURLHook {
public:
    String sourceURLForFrame(const StackTraceFrame&, const String& url) final
    {
        asked.push_back(url.isNull() ? "<null>" : utf8Text(url));
        return replacement;
    }
    String replacement;
    std::vector<std::string> asked;
};

class SourceURLForFrame : public ::testing::Test {
protected:
    static VM& vm()
    {
        static VM* vm = VM::create().release();
        return *vm;
    }
    void TearDown() override { vm().sourceURLHook = nullptr; }
    StackTraceFrame frame { StackTraceFrame::script(nullptr, nullptr, 0) };
};

TEST_F(SourceURLForFrame, WithoutAHookTheURLIsShownAndNoURLIsEmpty)
{
    String none = sourceURLForFrame(vm(), frame, String());
    EXPECT_FALSE(none.isNull());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(utf8Text(sourceURLForFrame(vm(), frame, String::fromUTF8("file:///a.js"))), "file:///a.js");
}

TEST_F(SourceURLForFrame, WebAndBlobURLsBypassTheHook)
{
    RecordingHook hook;
    hook.replacement = String::fromUTF8("replaced");
    vm().sourceURLHook = &hook;
    struct Case {
        const char* url;
        bool kept;
    } cases[] = {
        { "http://a/x.js", true },
        { "HTTPS://a/x.js", true },
        { "HtTp:", true },
        { " blob:https://a/1", true },
        { "\x01\x1f blob:x", true },
        { "BLOB:x", true },
        { "b\tl\no\rb:x", true },
        { "blob\t:x", true },
        // Only the blob scheme skips leading spaces.
        { " http://a/x.js", false },
        { "http", false },
        { "https", false },
        { "httpx:", false },
        { "blob", false },
        { "blobs:x", false },
        { "file:///x.js", false },
        { "", false },
    };
    for (const Case& c : cases) {
        hook.asked.clear();
        String url = String::fromUTF8(c.url);
        std::string shown = utf8Text(sourceURLForFrame(vm(), frame, url));
        EXPECT_EQ(shown, c.kept ? std::string(c.url) : std::string("replaced")) << c.url;
        EXPECT_EQ(hook.asked.size(), c.kept ? 0u : 1u) << c.url;
    }
}

TEST_F(SourceURLForFrame, TheHookSeesOtherURLsAndANullAnswerKeepsThem)
{
    RecordingHook hook;
    vm().sourceURLHook = &hook;
    EXPECT_EQ(utf8Text(sourceURLForFrame(vm(), frame, String::fromUTF8("file:///x.js"))), "file:///x.js");
    String none = sourceURLForFrame(vm(), frame, String());
    EXPECT_FALSE(none.isNull());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(hook.asked, (std::vector<std::string> { "file:///x.js", "<null>" }));
}

constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

// Only the hidden form stays on the stack, which the collection's
// conservative scan does not take for a pointer.
NEVER_INLINE const void* unhide(uintptr_t hidden) { return reinterpret_cast<const void*>(hidden ^ hidingKey); }

// A frame, outside the scanned stack, whose callee nothing else holds.
NEVER_INLINE void fillFrameWithFreshCallee(VM& vm, JSGlobalObject* globalObject, StackTraceFrame& frame, uintptr_t& hiddenCallee)
{
    JSObject* callee = JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 6));
    hiddenCallee = reinterpret_cast<uintptr_t>(callee) ^ hidingKey;
    frame = StackTraceFrame::script(callee, nullptr, 0);
}

TEST(StackFrameVisitCells, AFrameKeepsItsCalleeAcrossFullCollections)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    auto frames = std::make_unique<StackTraceFrame[]>(2);
    {
        std::unique_ptr<VM> vm = VM::create();
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        vm->heap.protect(reinterpret_cast<JSCell*>(realm));
        // A frame without cells is visited too.
        frames[1] = StackTraceFrame::script(nullptr, nullptr, 0);
        vm->heap.collector().constraintSet().add(std::make_unique<FunctionMarkingConstraint>(
            frames.get(), String::fromUTF8("Frames"), String::fromUTF8("Fr"),
            [&](SlotVisitor& visitor) {
                for (unsigned i = 0; i < 2; ++i)
                    StackFrame::visitCells(visitor, frames[i]);
            },
            [](AbstractSlotVisitor&) {}, ConstraintVolatility::GreyedByExecution));
        uintptr_t hiddenCallee = 0;
        fillFrameWithFreshCallee(*vm, realm, frames[0], hiddenCallee);
        // Every collection starts a new marking version: the callee must be
        // marked again each time, not taken as marked from the last one.
        for (unsigned collection = 0; collection < 3; ++collection) {
            for (unsigned i = 0; i < 1000; ++i)
                JSObject::create(*vm, JSObject::createStructure(*vm, realm, jsNull(), 6));
            clearDeadStack();
            vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
            EXPECT_TRUE(vm->heap.isMarked(unhide(hiddenCallee))) << collection;
        }
        EXPECT_EQ(frames[0].callee(), unhide(hiddenCallee));
        EXPECT_TRUE(frames[0].cellsAreMarked(*vm));
        vm->heap.unprotect(reinterpret_cast<JSCell*>(realm));
    }
    Options::useGC() = savedUseGC;
}

} // namespace
} // namespace ZVN
