#include "runtime/tests/OptionsTestSupport.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace ZVN {
namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

std::string logged(uint32_t dumpOptions)
{
    Options::dumpOptions() = dumpOptions;
    testing::internal::CaptureStderr();
    Options::logOptionsIfRequested();
    return testing::internal::GetCapturedStderr();
}

// The names a dump lists, in order.
std::vector<std::string> listedNames(const std::vector<std::string>& dumpLines)
{
    std::vector<std::string> names;
    for (auto& line : dumpLines) {
        if (line.rfind("   ", 0) == 0)
            names.push_back(line.substr(3, line.find('=') - 3));
    }
    return names;
}

std::vector<std::string> availableNamesInTableOrder(bool restrictedAllowed)
{
    std::vector<std::string> names;
    for (OptionID id = 0; id < Options::numberOfOptions; ++id) {
        auto availability = Options::descriptor(id).availability;
        if (availability == OptionAvailability::Unavailable)
            continue;
        if (availability == OptionAvailability::Restricted && !restrictedAllowed)
            continue;
        names.push_back(Options::descriptor(id).name);
    }
    return names;
}

using OptionDumps = OptionsTest;

TEST_F(OptionDumps, LevelNoneAndOverriddenWithNothingSet)
{
    EXPECT_EQ(logged(0), "");
    EXPECT_EQ(logged(1), "Modified ZVN options:\n");
}

TEST_F(OptionDumps, OverriddenListsTextSetOptionsWithTheirDefaults)
{
    ASSERT_TRUE(Options::setOptionFromText("useJIT=false"));
    ASSERT_TRUE(Options::setOptionFromText("configFile=abc"));
    // Set back to its default, still marked.
    ASSERT_TRUE(Options::setOptionFromText("useTailCalls=true"));
    EXPECT_EQ(logged(1),
        "Modified ZVN options:\n"
        "   configFile=\"abc\" (default: \"\")\n"
        "   useJIT=false (default: true)\n"
        "   useTailCalls=true (default: true)\n");
}

TEST_F(OptionDumps, AllListsEveryAvailableOptionInTableOrder)
{
    auto dump = lines(logged(2));
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump[0], "All ZVN options:");
    EXPECT_EQ(dump.size(), 1u + 595u);
    EXPECT_EQ(listedNames(dump), availableNamesInTableOrder(false));
    EXPECT_EQ(dump[1], "   useKernTCSM=true");
    EXPECT_EQ(dump.back(), "   useTrustedTypes=true");

    g_config.restrictedOptionsAllowed = 1;
    dump = lines(logged(2));
    EXPECT_EQ(dump.size(), 1u + 604u);
    EXPECT_EQ(listedNames(dump), availableNamesInTableOrder(true));

    // The low 8 bits choose the level: 256 lists everything, untitled.
    g_config.restrictedOptionsAllowed = 0;
    dump = lines(logged(256));
    EXPECT_EQ(dump.size(), 595u);
    EXPECT_EQ(dump[0], "   useKernTCSM=true");
}

TEST_F(OptionDumps, VerboseAddsDescriptions)
{
    ASSERT_TRUE(Options::setOptionFromText("useJIT=false"));
    for (uint32_t level : { 3u, 200u }) {
        auto dump = lines(logged(level));
        ASSERT_EQ(dump.size(), 1u + 595u);
        EXPECT_EQ(dump[0], "All ZVN options with descriptions:");
        EXPECT_EQ(dump[1 + 4], "   useLLInt=true   ... allows the LLINT to be used if true");
        EXPECT_EQ(dump[1 + 5], "   useJIT=false (default: true)   ... allows the executable pages to be allocated for JIT and thunks if true");
        EXPECT_EQ(dump[1 + 14], "   useLazyRegExpPatternConstruction=true");
        // Exactly the described options carry a description.
        for (size_t i = 1; i < dump.size(); ++i) {
            std::string name = dump[i].substr(3, dump[i].find('=') - 3);
            bool described = Options::descriptor(optionNamed(name.c_str())).description;
            EXPECT_EQ(dump[i].find("   ... ") != std::string::npos, described) << dump[i];
        }
    }
}

TEST_F(OptionDumps, ValueFormsByType)
{
    EXPECT_EQ(valueText("configFile"), "\"\"");
    EXPECT_EQ(valueText("bytecodeRangeToFTLCompile"), "<null>");
    EXPECT_EQ(valueText("logGC"), "0");
    EXPECT_EQ(valueText("useOSLog"), "none");
    EXPECT_EQ(valueText("thresholdForGlobalLexicalBindingEpoch"), "4294967295");
    EXPECT_EQ(valueText("earlyReturnFromInfiniteLoopsLimit"), "1300000000");
    EXPECT_EQ(valueText("minEdenToOldGenerationRatio"), "0.3333333333333333");
    EXPECT_EQ(valueText("percentCPUPerMBForFullTimer"), "0.0003125");
    EXPECT_EQ(valueText("gcIncrementBytes"), "10000");
    EXPECT_EQ(valueText("gcIncrementMaxBytes"), "100000");
    EXPECT_EQ(valueText("minimumMutatorUtilization"), "0");

    ASSERT_TRUE(Options::setOptionFromText("logGC=verbose"));
    ASSERT_TRUE(Options::setOptionFromText("useOSLog=debug"));
    ASSERT_TRUE(Options::setOptionFromText("bytecodeRangeToFTLCompile=!10:20"));
    ASSERT_TRUE(Options::setOptionFromText("thresholdForValueProfilePredictions=-7"));
    EXPECT_EQ(valueText("logGC"), "2");
    EXPECT_EQ(valueText("useOSLog"), "debug");
    EXPECT_EQ(valueText("bytecodeRangeToFTLCompile"), "!10:20");
    EXPECT_EQ(valueText("thresholdForValueProfilePredictions"), "-7");
}

TEST_F(OptionDumps, StringsShowTheirWellFormedUTF8Beginning)
{
    struct Case {
        const char* value;
        const char* shown;
    } cases[] = {
        { "plain", "\"plain\"" },
        { "caf\xC3\xA9", "\"caf\xC3\xA9\"" },
        { "smile\xF0\x9F\x98\x80!", "\"smile\xF0\x9F\x98\x80!\"" },
        { "ab\xC3\x28"
          "cd",
            "\"ab\"" },
        { "ab\xE9", "\"ab\"" },
        { "x\xC0\xAFy", "\"x\"" },
        { "x\xED\xA0\x80y", "\"x\"" },
        { "x\xF4\x90\x80\x80", "\"x\"" },
        { "x\xE2\x82", "\"x\"" },
    };
    for (auto& test : cases) {
        Options::configFile() = test.value;
        EXPECT_EQ(valueText("configFile"), test.shown) << test.value;
    }
    Options::configFile() = nullptr;
}

TEST_F(OptionDumps, PrintedDumpWritesStringValuesAsUTF8)
{
    // Characters up to U+00FF keep the text 8-bit; a later one widens it.
    ASSERT_TRUE(Options::setOptionFromText("configFile=caf\xC3\xA9"));
    EXPECT_EQ(logged(1), "Modified ZVN options:\n   configFile=\"caf\xC3\xA9\" (default: \"\")\n");
    ASSERT_TRUE(Options::setOptionFromText("jitDumpDirectory=\xE2\x82\xAC \xF0\x9F\x98\x80\xFFrest"));
    EXPECT_EQ(logged(1),
        "Modified ZVN options:\n"
        "   configFile=\"caf\xC3\xA9\" (default: \"\")\n"
        "   jitDumpDirectory=\"\xE2\x82\xAC \xF0\x9F\x98\x80\" (default: \"\")\n");
}

TEST_F(OptionDumps, OSLogLevelBeyondItsNamesIsFatal)
{
    EXPECT_DEATH({
        Options::useOSLog() = static_cast<OSLogLevel>(6);
        valueText("useOSLog");
    },
        "");
}

TEST_F(OptionDumps, SeparatorGoesBetweenOptions)
{
    StringBuilder builder;
    Options::dumpOptionList(builder, OptionDumpLevel::All, "", ", ", "", "", false);
    std::string text = builtText(builder);
    EXPECT_EQ(text.rfind("useKernTCSM=true, validateOptions=false, dumpOptions=0, configFile=\"\", ", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 22), ", useTrustedTypes=true");
}

TEST_F(OptionDumps, DoublesPrintInTheirShortestScriptNumberForm)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        { 0.0, "0" },
        { -0.0, "0" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { std::numeric_limits<double>::infinity(), "Infinity" },
        { -std::numeric_limits<double>::infinity(), "-Infinity" },
        { 1.0, "1" },
        { -2.5, "-2.5" },
        { 0.1, "0.1" },
        { 1.0 / 3, "0.3333333333333333" },
        { 100000.0, "100000" },
        { 1e20, "100000000000000000000" },
        { 123456789012345680000.0, "123456789012345680000" },
        { 1e21, "1e+21" },
        { 1.5e300, "1.5e+300" },
        { 0.000001, "0.000001" },
        { 1.5e-6, "0.0000015" },
        { 1e-7, "1e-7" },
        { -1.25e-10, "-1.25e-10" },
        { 5e-324, "5e-324" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 4294967295.0, "4294967295" },
    };
    for (auto& test : cases) {
        Options::gcPauseScale() = test.value;
        EXPECT_EQ(valueText("gcPauseScale"), test.text) << test.text;
    }
}

} // namespace
} // namespace ZVN
