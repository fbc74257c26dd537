// The assertion macros as a build without assertions sees them. Nothing but
// the assertion header is included here, so no inline function of the library
// is compiled twice with different assertion settings.
#undef ASSERT_ENABLED
#define ASSERT_ENABLED 0
#include "ktl/core/Assertions.h"

#include <gtest/gtest.h>

namespace {

struct OnlyExplicitlyBoolean {
    explicit operator bool() const { return false; }
};

TEST(ReleaseAssertions, ConditionsAreCompiledButNeverRun)
{
    int evaluations = 0;
    auto count = [&] { return ++evaluations > 100; };
    ASSERT(count());
    ASSERT_WITH_MESSAGE(count(), "%d", evaluations);
    ASSERT(OnlyExplicitlyBoolean());
    int onlyAsserted = 1;
    ASSERT_UNUSED(onlyAsserted, count() && onlyAsserted);
    ASSERT_NOT_REACHED();
    EXPECT_EQ(evaluations, 0);
}

} // namespace
