#pragma once

// Where optimized code keeps a value and in which form: boxed or raw in a
// register, raw in a frame slot, a known constant, or nowhere. Exit,
// stack-walking and arguments code read these to see the value as a JSValue
// again. Exactly 9 packed bytes: the technique, then its source.

#include "ktl/containers/Vector.h"
#include "runtime/bytecode/VirtualRegister.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <cstring>

namespace KTL {
class PrintStream;
}

namespace ZVN {

class DumpContext;

enum RecoveryTechnique : uint8_t {
    JSValueInRegister = 0,
    Int32InRegister = 1,
    Int52InRegister = 2,
    StrictInt52InRegister = 3,
    CellInRegister = 4,
    JSValueInFloatRegister = 5,
    DoubleInFloatRegister = 6,
    JSValueInStack = 7,
    Int32InStack = 8,
    Int52InStack = 9,
    StrictInt52InStack = 10,
    DoubleInStack = 11,
    CellInStack = 12,
    BooleanInStack = 13,
    DirectArgumentsObject = 14,
    ClonedArgumentsObject = 15,
    Constant = 16,
    Unrecoverable = 17,
};

class ValueRecoveryDescriptor {
public:
    static ValueRecoveryDescriptor inRegister(RecoveryTechnique technique, int8_t reg) { return make(technique, static_cast<uint64_t>(static_cast<uint8_t>(reg))); }
    static ValueRecoveryDescriptor inStack(RecoveryTechnique technique, VirtualRegister operand) { return make(technique, static_cast<uint32_t>(operand.offset())); }
    static ValueRecoveryDescriptor argumentsObject(RecoveryTechnique technique, uint32_t number) { return make(technique, number); }
    static ValueRecoveryDescriptor constant(JSValue value) { return make(Constant, JSValue::encode(value)); }
    static ValueRecoveryDescriptor unrecoverable() { return make(Unrecoverable, 0); }
    static ValueRecoveryDescriptor make(uint8_t technique, uint64_t source)
    {
        ValueRecoveryDescriptor result;
        result.m_technique = technique;
        memcpy(result.m_source, &source, sizeof(source));
        return result;
    }

    uint8_t technique() const { return m_technique; }
    int8_t registerNumber() const { return static_cast<int8_t>(m_source[0]); }
    VirtualRegister virtualRegister() const { return VirtualRegister(static_cast<int32_t>(source32())); }
    uint32_t source32() const
    {
        uint32_t value;
        memcpy(&value, m_source, sizeof(value));
        return value;
    }
    uint64_t source64() const
    {
        uint64_t value;
        memcpy(&value, m_source, sizeof(value));
        return value;
    }

    // The boxed value, read from the frame's registers (indexed by
    // VirtualRegister) or the code block's constant registers. Ends the
    // process for a technique that cannot be recovered from a frame.
    JSValue recover(const EncodedJSValue* frameRegisters, const Vector<JSValue>& constantRegisters) const;
    void dumpInContext(KTL::PrintStream&, DumpContext*) const;
    void dump(KTL::PrintStream& out) const { dumpInContext(out, nullptr); }

private:
    uint8_t m_technique { Unrecoverable };
    uint8_t m_source[8] {};
};
static_assert(sizeof(ValueRecoveryDescriptor) == 9 && alignof(ValueRecoveryDescriptor) == 1);

} // namespace ZVN
