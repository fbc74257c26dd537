// Sweeping releases the bodies of dead string cells and only theirs.

#include "runtime/tests/StringTestSupport.h"

#include "heap/Heap.h"
#include "heap/tests/DeadStack.h"
#include "runtime/vm/ApiLock.h"

namespace ZVN {
namespace {

class StringSweep : public StringTest { };

enum class CellKind { Plain,
    ResolvedRope,
    UnresolvedRope };

// A cell of the given kind made and dropped here; the caller keeps only the
// body (for an unresolved rope, the body of its first fiber).
NEVER_INLINE static String bodyOfDroppedCell(VM& vm, JSGlobalObject* globalObject, CellKind kind, const char* text)
{
    JSString* plain = JSString::create(vm, String::fromUTF8(text));
    switch (kind) {
    case CellKind::Plain:
        return String(plain->tryGetValueImpl());
    case CellKind::ResolvedRope:
        return JSRopeString::create(vm, plain, JSString::create(vm, String::fromUTF8(" and more")))->value(globalObject);
    case CellKind::UnresolvedRope:
        JSRopeString::create(vm, plain, JSString::create(vm, String::fromUTF8(" and more")));
        return String(plain->tryGetValueImpl());
    }
    return String();
}

NEVER_INLINE static void collectAndSweep(VM& vm)
{
    clearDeadStack();
    vm.heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    vm.heap.sweepSynchronously();
}

TEST_F(StringSweep, ADeadCellGivesUpItsBody)
{
    ApiLockHolder holder(vm());
    struct Case {
        CellKind kind;
        const char* text;
    };
    for (const Case& c : { Case { CellKind::Plain, "a body only a dead plain cell holds" },
             Case { CellKind::ResolvedRope, "a body only a dead resolved rope holds" },
             Case { CellKind::UnresolvedRope, "a body only a dead rope's fiber holds" } }) {
        String body = bodyOfDroppedCell(vm(), globalObject(), c.kind, c.text);
        ASSERT_FALSE(body.isNull());
        ASSERT_FALSE(body.impl()->hasOneRef()) << c.text;
        collectAndSweep(vm());
        EXPECT_TRUE(body.impl()->hasOneRef()) << c.text;
    }
}

TEST_F(StringSweep, ALiveCellKeepsItsBody)
{
    ApiLockHolder holder(vm());
    JSString* plain = string("a body a live cell holds");
    JSRopeString* rope = JSRopeString::create(vm(), string("a live rope "), string("resolved"));
    String resolved = rope->value(globalObject());
    String body(plain->tryGetValueImpl());
    unsigned before = body.impl()->refCount();
    unsigned resolvedBefore = resolved.impl()->refCount();
    collectAndSweep(vm());
    EXPECT_EQ(body.impl()->refCount(), before);
    EXPECT_EQ(resolved.impl()->refCount(), resolvedBefore);
    EXPECT_EQ(plain->value(globalObject()), String::fromUTF8("a body a live cell holds"));
    EXPECT_EQ(rope->value(globalObject()), String::fromUTF8("a live rope resolved"));
}

} // namespace
} // namespace ZVN
