// Every test of this executable finds the options and the death-test style
// as the process set them.

#include "runtime/tests/TestStateRestorer.h"

namespace ZVN {
namespace {
[[maybe_unused]] const bool testStateRestorerInstalled = TestStateRestorer::install();
} // namespace
} // namespace ZVN
