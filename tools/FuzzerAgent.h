#pragma once

// Agents that watch or perturb the value predictions of the optimizing tiers.
// The VM owns at most one, made from the options; the tiers ask it for the
// prediction of every profiled bytecode (a prediction target). Requests are
// served one at a time under the agent's lock.

#include "ktl/core/Allocation.h"
#include "ktl/text/String.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace ZVN {

// A set of value kinds, one bit each, as the tiers predict them.
using SpeculatedType = uint64_t;

// The opcodes the agents tell apart. A stand-in for the bytecode's opcode list
// until it exists: the profiled opcodes the agents serve, then a few others.
enum class FuzzerOpcode : uint16_t {
    op_tail_call_varargs,
    op_call_varargs,
    op_construct_varargs,
    op_super_construct_varargs,
    op_construct,
    op_super_construct,
    op_tail_call,
    op_call_direct_eval,
    op_get_by_id,
    op_get_length,
    op_call,
    op_call_ignore_result,
    op_get_from_scope,
    op_get_by_val_with_this,
    op_get_by_val,
    op_to_this,
    op_enumerator_get_by_val,
    op_get_argument,
    op_get_from_arguments,
    op_get_by_id_with_this,
    op_enter,
    op_mov,
    op_add,
    op_ret,
};

// One profiled bytecode: the code block it belongs to, its position and its opcode.
struct PredictionTarget {
    String codeBlockName;
    unsigned bytecodeIndex;
    FuzzerOpcode opcode;
};

class FuzzerAgent {
    KTL_MAKE_FAST_ALLOCATED;

public:
    FuzzerAgent() = default;
    FuzzerAgent(const FuzzerAgent&) = delete;
    FuzzerAgent& operator=(const FuzzerAgent&) = delete;
    virtual ~FuzzerAgent();

    // The prediction the tiers should use, given the one they computed.
    SpeculatedType getPrediction(const PredictionTarget&, SpeculatedType original);

    // The text that names a target across runs: "<code block>#<bytecode index>".
    static String lookupKey(const PredictionTarget&);

protected:
    virtual SpeculatedType getPredictionInternal(const PredictionTarget&, const String& lookupKey, SpeculatedType original) = 0;

private:
    Lock m_lock;
};

// Logs every prediction as "<key>:<prediction in hex>" and changes none, so
// that a later run can replay or vary them.
class PredictionFileCreatingFuzzerAgent final : public FuzzerAgent {
public:
    PredictionFileCreatingFuzzerAgent() = default;

protected:
    SpeculatedType getPredictionInternal(const PredictionTarget&, const String& lookupKey, SpeculatedType original) final;
};

static_assert(sizeof(PredictionFileCreatingFuzzerAgent) == 16);

} // namespace ZVN
