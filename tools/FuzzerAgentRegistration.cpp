// The makers of the fuzzer agents this library builds, handed to the VM's
// construction (runtime/vm/FuzzerAgentHooks.h declares the registration).
// Only the prediction-file-creating agent exists yet; the VM reports the other
// kinds as unavailable.

#include "runtime/vm/FuzzerAgentHooks.h"
#include "tools/FuzzerAgent.h"

namespace ZVN {

static FuzzerAgent* makePredictionFileCreatingFuzzerAgent()
{
    return new PredictionFileCreatingFuzzerAgent;
}

static void destroyFuzzerAgent(FuzzerAgent* agent)
{
    delete agent;
}

void registerFuzzerAgentMakers()
{
    FuzzerAgentMakers makers;
    makers.make[static_cast<unsigned>(FuzzerAgentKind::PredictionFileCreating)] = makePredictionFileCreatingFuzzerAgent;
    makers.destroy = destroyFuzzerAgent;
    setFuzzerAgentMakers(makers);
}

} // namespace ZVN
