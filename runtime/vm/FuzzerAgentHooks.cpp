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

// Per kind, in kind order: the option that asks for its agent.
static const struct {
    const char* name;
    bool& (*holds)();
} s_fuzzerAgentOptions[fuzzerAgentKindCount] = {
    { "useRandomizingFuzzerAgent", Options::useRandomizingFuzzerAgent },
    { "useDoublePredictionFuzzerAgent", Options::useDoublePredictionFuzzerAgent },
    { "useFileBasedFuzzerAgent", Options::useFileBasedFuzzerAgent },
    { "usePredictionFileCreatingFuzzerAgent", Options::usePredictionFileCreatingFuzzerAgent },
    { "useNarrowingNumberPredictionFuzzerAgent", Options::useNarrowingNumberPredictionFuzzerAgent },
    { "useWideningNumberPredictionFuzzerAgent", Options::useWideningNumberPredictionFuzzerAgent },
};

const char* fuzzerAgentOptionName(FuzzerAgentKind kind)
{
    return s_fuzzerAgentOptions[static_cast<unsigned>(kind)].name;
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
        if (!s_fuzzerAgentOptions[index].holds())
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
