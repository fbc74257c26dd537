#include "heap/tests/HeapTestSupport.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/FuzzerAgentHooks.h"
#include "runtime/vm/VM.h"
#include "tools/FuzzerAgent.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

// Each construction runs in a fresh process (re-executed, so that the options
// in the environment and the makers registered are this case's alone).
class FuzzerAgentInstallation : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
using FuzzerAgentInstallationDeathTest = FuzzerAgentInstallation;

struct KindCase {
    FuzzerAgentKind kind;
    const char* environmentName;
};

const KindCase kindCases[] = {
    { FuzzerAgentKind::Randomizing, "ZVN_useRandomizingFuzzerAgent" },
    { FuzzerAgentKind::DoublePrediction, "ZVN_useDoublePredictionFuzzerAgent" },
    { FuzzerAgentKind::FileBased, "ZVN_useFileBasedFuzzerAgent" },
    { FuzzerAgentKind::PredictionFileCreating, "ZVN_usePredictionFileCreatingFuzzerAgent" },
    { FuzzerAgentKind::NarrowingNumberPrediction, "ZVN_useNarrowingNumberPredictionFuzzerAgent" },
    { FuzzerAgentKind::WideningNumberPrediction, "ZVN_useWideningNumberPredictionFuzzerAgent" },
};

// An agent of every kind, for checking which maker the VM asked and that the
// VM gives its agent back through the registered destroy operation.
class RecordingFuzzerAgent final : public FuzzerAgent {
public:
    explicit RecordingFuzzerAgent(FuzzerAgentKind kind)
        : kind(kind)
    {
        ++s_made;
    }
    ~RecordingFuzzerAgent() final { ++s_destroyed; }

    const FuzzerAgentKind kind;
    static inline unsigned s_made;
    static inline unsigned s_destroyed;
    static inline unsigned s_destroyCalls;

protected:
    SpeculatedType getPredictionInternal(const PredictionTarget&, const String&, SpeculatedType original) final { return original; }
};

template<FuzzerAgentKind kind>
FuzzerAgent* makeRecordingAgent()
{
    return new RecordingFuzzerAgent(kind);
}

void destroyRecordingAgent(FuzzerAgent* agent)
{
    ++RecordingFuzzerAgent::s_destroyCalls;
    delete agent;
}

void registerRecordingMakersForEveryKind()
{
    FuzzerAgentMakers makers;
    makers.make[0] = makeRecordingAgent<FuzzerAgentKind::Randomizing>;
    makers.make[1] = makeRecordingAgent<FuzzerAgentKind::DoublePrediction>;
    makers.make[2] = makeRecordingAgent<FuzzerAgentKind::FileBased>;
    makers.make[3] = makeRecordingAgent<FuzzerAgentKind::PredictionFileCreating>;
    makers.make[4] = makeRecordingAgent<FuzzerAgentKind::NarrowingNumberPrediction>;
    makers.make[5] = makeRecordingAgent<FuzzerAgentKind::WideningNumberPrediction>;
    makers.destroy = destroyRecordingAgent;
    setFuzzerAgentMakers(makers);
}

std::string unavailableLine(FuzzerAgentKind kind)
{
    return std::string(fuzzerAgentOptionName(kind)) + " is set, but that fuzzer agent is not available; going on without it\n";
}

TEST_F(FuzzerAgentInstallation, NoOptionMakesNoAgent)
{
    // With every maker there, none is asked, and nothing is said.
    EXPECT_EXIT({
        registerRecordingMakersForEveryKind();
        testing::internal::CaptureStderr();
        VM& vm = constructVMWithOptions({});
        std::string log = testing::internal::GetCapturedStderr();
        CHECK(!vm.fuzzerAgent());
        CHECK(RecordingFuzzerAgent::s_made == 0);
        CHECK(log.find("fuzzer agent") == std::string::npos);
        vm.deref();
        CHECK(RecordingFuzzerAgent::s_destroyCalls == 0);
        exit(0);
    },
        testing::ExitedWithCode(0), "");

    // Nor does a process that registered nothing.
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({});
        CHECK(!vm.fuzzerAgent());
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST_F(FuzzerAgentInstallation, EachOptionMakesItsKindAndTheVMDestroysIt)
{
    for (const KindCase& kindCase : kindCases) {
        EXPECT_EXIT({
            registerRecordingMakersForEveryKind();
            VM& vm = constructVMWithOptions({ { kindCase.environmentName, "true" } });
            auto* agent = dynamic_cast<RecordingFuzzerAgent*>(vm.fuzzerAgent());
            CHECK(agent && agent->kind == kindCase.kind);
            CHECK(RecordingFuzzerAgent::s_made == 1);
            CHECK(RecordingFuzzerAgent::s_destroyCalls == 0);
            vm.deref();
            CHECK(RecordingFuzzerAgent::s_destroyCalls == 1 && RecordingFuzzerAgent::s_destroyed == 1);
            exit(0);
        },
            testing::ExitedWithCode(0), "")
            << kindCase.environmentName;
    }
}

TEST_F(FuzzerAgentInstallation, ThePredictionFileCreatingAgentServesTheVM)
{
    EXPECT_EXIT({
        registerFuzzerAgentMakers();
        VM& vm = constructVMWithOptions({ { "ZVN_usePredictionFileCreatingFuzzerAgent", "true" } });
        CHECK(dynamic_cast<PredictionFileCreatingFuzzerAgent*>(vm.fuzzerAgent()));
        testing::internal::CaptureStderr();
        SpeculatedType prediction = vm.fuzzerAgent()->getPrediction({ String("f"), 3, FuzzerOpcode::op_get_by_val }, 0x1f00);
        std::string log = testing::internal::GetCapturedStderr();
        CHECK(prediction == 0x1f00);
        CHECK(log == "f#3:1f00\n");
        vm.deref();
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST_F(FuzzerAgentInstallation, AnUnavailableAgentIsReportedAndLeavesNone)
{
    // The library's registration builds only the prediction-file-creating
    // agent; every other kind is reported, by its option's name.
    for (const KindCase& kindCase : kindCases) {
        if (kindCase.kind == FuzzerAgentKind::PredictionFileCreating)
            continue;
        EXPECT_EXIT({
            registerFuzzerAgentMakers();
            VM& vm = constructVMWithOptions({ { kindCase.environmentName, "true" } });
            CHECK(!vm.fuzzerAgent());
            exit(0);
        },
            testing::ExitedWithCode(0), unavailableLine(kindCase.kind))
            << kindCase.environmentName;
    }

    // Without any registration even the built agent is unavailable.
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_usePredictionFileCreatingFuzzerAgent", "true" } });
        CHECK(!vm.fuzzerAgent());
        exit(0);
    },
        testing::ExitedWithCode(0), unavailableLine(FuzzerAgentKind::PredictionFileCreating));

    // An unavailable kind installs nothing, so a later kind is still the
    // VM's one agent.
    EXPECT_EXIT({
        registerFuzzerAgentMakers();
        VM& vm = constructVMWithOptions({ { "ZVN_useRandomizingFuzzerAgent", "true" }, { "ZVN_usePredictionFileCreatingFuzzerAgent", "true" } });
        CHECK(dynamic_cast<PredictionFileCreatingFuzzerAgent*>(vm.fuzzerAgent()));
        exit(0);
    },
        testing::ExitedWithCode(0), unavailableLine(FuzzerAgentKind::Randomizing));
}

TEST_F(FuzzerAgentInstallationDeathTest, ASecondAgentEndsTheProcess)
{
    // Both agents exist: the first and the last kind.
    EXPECT_CRASH_REASON({
        registerRecordingMakersForEveryKind();
        constructVMWithOptions({ { "ZVN_useRandomizingFuzzerAgent", "true" }, { "ZVN_useWideningNumberPredictionFuzzerAgent", "true" } });
    },
        103);
    // Two middle kinds.
    EXPECT_CRASH_REASON({
        registerRecordingMakersForEveryKind();
        constructVMWithOptions({ { "ZVN_useFileBasedFuzzerAgent", "true" }, { "ZVN_usePredictionFileCreatingFuzzerAgent", "true" } });
    },
        103);
    // The library's own agent, then a kind not built yet: the configuration
    // is as broken as with two built ones.
    EXPECT_CRASH_REASON({
        registerFuzzerAgentMakers();
        constructVMWithOptions({ { "ZVN_usePredictionFileCreatingFuzzerAgent", "true" }, { "ZVN_useNarrowingNumberPredictionFuzzerAgent", "true" } });
    },
        103);
}

TEST_F(FuzzerAgentInstallationDeathTest, RegisteringAfterTheFirstVMEndsTheProcess)
{
    EXPECT_DEATH({
        constructVMWithOptions({});
        registerFuzzerAgentMakers();
        exit(0);
    },
        "");
}

} // namespace
} // namespace ZVN
