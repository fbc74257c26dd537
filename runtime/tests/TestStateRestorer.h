#pragma once

// Puts back, after every test, the process state that tests change and that
// no test should pass on: the engine options and GoogleTest's death-test
// style. A test executable run whole in one process then gives each test the
// state the process started with, whatever an earlier test set and whether
// or not it reached its own restore (a failed ASSERT returns early). The
// options record is plain values (texts are never freed), so a copy restores
// it exactly.

#include "ktl/core/Config.h"

#include <gtest/gtest.h>
#include <string>
#include <type_traits>

namespace ZVN {

class TestStateRestorer final : public testing::EmptyTestEventListener {
public:
    static_assert(std::is_trivially_copyable_v<OptionsRecord>);

    // Installs one restorer for the process; call from a static initialiser.
    static bool install()
    {
        testing::UnitTest::GetInstance()->listeners().Append(new TestStateRestorer);
        return true;
    }

private:
    void OnTestStart(const testing::TestInfo&) final
    {
        m_options = g_config.options;
        m_deathTestStyle = GTEST_FLAG_GET(death_test_style);
    }
    // Options that were not initialised yet when the test began are left as
    // the test's engine initialisation made them: those are the process's.
    void OnTestEnd(const testing::TestInfo&) final
    {
        if (m_options.optionsChecked)
            g_config.options = m_options;
        GTEST_FLAG_SET(death_test_style, m_deathTestStyle);
    }

    OptionsRecord m_options;
    std::string m_deathTestStyle;
};

} // namespace ZVN
