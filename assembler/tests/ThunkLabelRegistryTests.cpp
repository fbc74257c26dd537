#include "assembler/ThunkLabelRegistry.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

TEST(ThunkLabelRegistry, LabelsByAddress)
{
    auto& registry = ThunkLabelRegistry::singleton();
    static char codeA, codeB, unknown;
    registry.add(&codeA, KTL::CString("thunk: a"));
    registry.add(&codeB, KTL::CString("thunk: b"));
    EXPECT_STREQ(registry.labelFor(&codeA).data(), "thunk: a");
    EXPECT_STREQ(registry.labelFor(&codeB).data(), "thunk: b");
    EXPECT_TRUE(registry.labelFor(&unknown).isNull());
    // Code linked again at the same address gets the new name.
    registry.add(&codeA, KTL::CString("thunk: a2"));
    EXPECT_STREQ(registry.labelFor(&codeA).data(), "thunk: a2");
}

TEST(ThunkLabelRegistry, ThreadsAddAtOnce)
{
    static char codes[4][64];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 64; ++i)
                ThunkLabelRegistry::singleton().add(&codes[t][i], KTL::CString(std::to_string(t * 100 + i).c_str()));
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(std::string(ThunkLabelRegistry::singleton().labelFor(&codes[t][i]).data()), std::to_string(t * 100 + i));
    }
}

} // namespace
} // namespace ZVN
