#pragma once

// Helpers of the tests of korvel's report layer and groups.

#include "ffi/tests/korvel/KorvelReport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace ZVN::Korvel {

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Starts every test with fresh check counters.
class KorvelCountersTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_checkCount = 0;
        s_failureCount = 0;
    }
};

} // namespace ZVN::Korvel
