#include "runtime/vm/FuzzerAgentHooks.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

namespace ZVN {

// Written only before the first VM (registration checks the configuration
// is still writable), read by every VM construction afterwards.
static FuzzerAgentMakers s_makers;

static constexpr int secondFuzzerAgentReason = 103;

const char* fuzzerAgentOptionName(FuzzerAgentKind kind)
{
    switch (kind) {
    case FuzzerAgentKind::Randomizing:
        return "useRandomizingFuzzerAgent";
    case FuzzerAgentKind::DoublePrediction:
        return "useDoublePredictionFuzzerAgent";
    case FuzzerAgentKind::FileBased:
        return "useFileBasedFuzzerAgent";
    case FuzzerAgentKind::PredictionFileCreating:
        return "usePredictionFileCreatingFuzzerAgent";
    case FuzzerAgentKind::NarrowingNumberPrediction:
        return "useNarrowingNumberPredictionFuzzerAgent";
    case FuzzerAgentKind::WideningNumberPrediction:
        return "useWideningNumberPredictionFuzzerAgent";
    }
    RELEASE_ASSERT_NOT_REACHED();
}

static bool fuzzerAgentOptionHolds(FuzzerAgentKind kind)
{
    switch (kind) {
    case FuzzerAgentKind::Randomizing:
        return Options::useRandomizingFuzzerAgent();
    case FuzzerAgentKind::DoublePrediction:
        return Options::useDoublePredictionFuzzerAgent();
    case FuzzerAgentKind::FileBased:
        return Options::useFileBasedFuzzerAgent();
    case FuzzerAgentKind::PredictionFileCreating:
        return Options::usePredictionFileCreatingFuzzerAgent();
    case FuzzerAgentKind::NarrowingNumberPrediction:
        return Options::useNarrowingNumberPredictionFuzzerAgent();
    case FuzzerAgentKind::WideningNumberPrediction:
        return Options::useWideningNumberPredictionFuzzerAgent();
    }
    RELEASE_ASSERT_NOT_REACHED();
}

void setFuzzerAgentMakers(const FuzzerAgentMakers& makers)
{
    // A VM made before would keep running without the agent its options ask for.
    KTL::requireProcessConfigWritable();
    bool makesAny = false;
    for (auto* make : makers.make)
        makesAny |= !!make;
    RELEASE_ASSERT(!makesAny || makers.destroy);
    s_makers = makers;
}

void FuzzerAgentDeleter::operator()(FuzzerAgent* agent) const
{
    // Only the registered makers make agents, so their destroy operation is
    // there for every agent.
    s_makers.destroy(agent);
}

FuzzerAgentOwner makeFuzzerAgentFromOptions()
{
    FuzzerAgentOwner agent;
    for (unsigned index = 0; index < fuzzerAgentKindCount; ++index) {
        auto kind = static_cast<FuzzerAgentKind>(index);
        if (!fuzzerAgentOptionHolds(kind))
            continue;
        // At most one agent serves a VM: a second option set is a broken
        // configuration, fatal before anything of the second kind is made.
        if (agent)
            crashWithReason(secondFuzzerAgentReason);
        auto* make = s_makers.make[index];
        if (!make) {
            // Not a crash: the process may not link the tools library, or the
            // agent of this kind is not built yet. The VM goes on without it,
            // but says so, since the option then changes nothing.
            dataLogLn(fuzzerAgentOptionName(kind), " is set, but that fuzzer agent is not available; going on without it");
            continue;
        }
        agent.reset(make());
    }
    return agent;
}

} // namespace ZVN
