#include "tools/FuzzerAgent.h"

#include "heap/HeapCrash.h"
#include "ktl/print/DataLog.h"
#include "ktl/text/CString.h"
#include "ktl/text/StringBuilder.h"

namespace ZVN {

FuzzerAgent::~FuzzerAgent() = default;

String FuzzerAgent::lookupKey(const PredictionTarget& target)
{
    StringBuilder builder;
    builder.append(target.codeBlockName);
    builder.append("#"_s);
    builder.appendUnsigned64(target.bytecodeIndex);
    return builder.toString();
}

SpeculatedType FuzzerAgent::getPrediction(const PredictionTarget& target, SpeculatedType original)
{
    Locker locker { m_lock };
    return getPredictionInternal(target, lookupKey(target), original);
}

static bool isServedOpcode(FuzzerOpcode opcode)
{
    switch (opcode) {
    case FuzzerOpcode::op_tail_call_varargs:
    case FuzzerOpcode::op_call_varargs:
    case FuzzerOpcode::op_construct_varargs:
    case FuzzerOpcode::op_super_construct_varargs:
    case FuzzerOpcode::op_construct:
    case FuzzerOpcode::op_super_construct:
    case FuzzerOpcode::op_tail_call:
    case FuzzerOpcode::op_call_direct_eval:
    case FuzzerOpcode::op_get_by_id:
    case FuzzerOpcode::op_get_length:
    case FuzzerOpcode::op_call:
    case FuzzerOpcode::op_call_ignore_result:
    case FuzzerOpcode::op_get_from_scope:
    case FuzzerOpcode::op_get_by_val_with_this:
    case FuzzerOpcode::op_get_by_val:
    case FuzzerOpcode::op_to_this:
    case FuzzerOpcode::op_enumerator_get_by_val:
    case FuzzerOpcode::op_get_argument:
    case FuzzerOpcode::op_get_from_arguments:
    case FuzzerOpcode::op_get_by_id_with_this:
        return true;
    default:
        return false;
    }
}

SpeculatedType PredictionFileCreatingFuzzerAgent::getPredictionInternal(const PredictionTarget& target, const String& lookupKey, SpeculatedType original)
{
    // Only profiled opcodes are ever asked about.
    if (!isServedOpcode(target.opcode))
        crashWithReason(69);
    CString key = lookupKey.utf8();
    dataLogF("%s:%llx\n", key.data(), static_cast<unsigned long long>(original));
    return original;
}

} // namespace ZVN
