#pragma once

// How a VM gets its fuzzer agent. The agents live in the tools library,
// above the engine, so the VM knows them only as an opaque `FuzzerAgent`
// made and destroyed through a process-wide table of makers that the tools
// library registers before the first VM is made. A process that registers
// nothing still makes VMs; an agent option set there is reported as
// unavailable.

#include <cstdint>
#include <memory>

namespace ZVN {

class FuzzerAgent;

// The agent kinds, in the order the VM asks for them.
enum class FuzzerAgentKind : uint8_t {
    Randomizing,
    DoublePrediction,
    FileBased,
    PredictionFileCreating,
    NarrowingNumberPrediction,
    WideningNumberPrediction,
};
static constexpr unsigned fuzzerAgentKindCount = 6;

// The option that asks for an agent of the kind.
const char* fuzzerAgentOptionName(FuzzerAgentKind);

// One maker per kind (null: that agent is not available in this process) and
// the operation that destroys any agent they made.
struct FuzzerAgentMakers {
    FuzzerAgent* (*make[fuzzerAgentKindCount])() {};
    void (*destroy)(FuzzerAgent*) { nullptr };
};

// Replaces the process's makers. Only before the first VM: the configuration
// is frozen afterwards and a late registration ends the process.
void setFuzzerAgentMakers(const FuzzerAgentMakers&);

// The tools library's registration, which installs the makers of the agents
// it builds; defined there, called by the programs that link it.
void registerFuzzerAgentMakers();

struct FuzzerAgentDeleter {
    void operator()(FuzzerAgent*) const;
};
using FuzzerAgentOwner = std::unique_ptr<FuzzerAgent, FuzzerAgentDeleter>;

// The VM's agent as the options ask for it: each kind whose option holds, in
// kind order, has its agent made. A second agent ends the process with reason
// 103; a kind without a maker logs one line and adds no agent.
FuzzerAgentOwner makeFuzzerAgentFromOptions();

} // namespace ZVN
