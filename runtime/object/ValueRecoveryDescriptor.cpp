#include "runtime/object/ValueRecoveryDescriptor.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Structure.h"

#include <bit>

namespace ZVN {

// One load: a frame slot, or a constant register (bounds-checked).
static EncodedJSValue readOperand(VirtualRegister operand, const EncodedJSValue* frameRegisters, const Vector<JSValue>& constantRegisters)
{
    if (!operand.isConstant())
        return frameRegisters[operand.offset()];
    return JSValue::encode(constantRegisters.at(operand.toConstantIndex()));
}

static JSValue boxInt52(int64_t value)
{
    if (value == static_cast<int64_t>(static_cast<int32_t>(value)))
        return jsNumber(static_cast<int32_t>(value));
    return jsDoubleNumber(static_cast<double>(value));
}

JSValue ValueRecoveryDescriptor::recover(const EncodedJSValue* frameRegisters, const Vector<JSValue>& constantRegisters) const
{
    switch (m_technique) {
    case JSValueInStack:
    case CellInStack:
    case BooleanInStack:
        return JSValue::decode(readOperand(virtualRegister(), frameRegisters, constantRegisters));
    case Int32InStack:
        return jsNumber(static_cast<int32_t>(static_cast<uint32_t>(readOperand(virtualRegister(), frameRegisters, constantRegisters))));
    case Int52InStack:
        return boxInt52(static_cast<int64_t>(readOperand(virtualRegister(), frameRegisters, constantRegisters)) >> 12);
    case StrictInt52InStack:
        return boxInt52(static_cast<int64_t>(readOperand(virtualRegister(), frameRegisters, constantRegisters)));
    case DoubleInStack:
        return jsNumber(purifyNaN(std::bit_cast<double>(readOperand(virtualRegister(), frameRegisters, constantRegisters))));
    case Constant:
        return JSValue::decode(source64());
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

void ValueRecoveryDescriptor::dumpInContext(KTL::PrintStream& out, DumpContext* context) const
{
    static constexpr const char* generalPurposeNames[] = { "rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
        "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15" };
    static constexpr const char* registerPrefixes[] = { "", "int32(", "int52(", "strictInt52(", "cell(", "", "double(" };
    static constexpr const char* stackPrefixes[] = { "*", "*int32(", "*int52(", "*strictInt52(", "*double(", "*cell(", "*bool(" };

    RELEASE_ASSERT(m_technique <= Unrecoverable);
    switch (m_technique) {
    case JSValueInRegister:
    case Int32InRegister:
    case Int52InRegister:
    case StrictInt52InRegister:
    case CellInRegister:
    case JSValueInFloatRegister:
    case DoubleInFloatRegister: {
        unsigned number = static_cast<uint8_t>(registerNumber()) & 15;
        out.printf("%s%%", registerPrefixes[m_technique]);
        if (m_technique >= JSValueInFloatRegister)
            out.printf("xmm%u", number);
        else
            out.printf("%s", generalPurposeNames[number]);
        if (*registerPrefixes[m_technique])
            out.printf(")");
        return;
    }
    case JSValueInStack:
    case Int32InStack:
    case Int52InStack:
    case StrictInt52InStack:
    case DoubleInStack:
    case CellInStack:
    case BooleanInStack:
        out.printf("%s", stackPrefixes[m_technique - JSValueInStack]);
        virtualRegister().dump(out);
        if (m_technique != JSValueInStack)
            out.printf(")");
        return;
    case DirectArgumentsObject:
        out.printf("DirectArguments(%u)", source32());
        return;
    case ClonedArgumentsObject:
        out.printf("ClonedArguments(%u)", source32());
        return;
    case Constant: {
        JSValue value = JSValue::decode(source64());
        out.printf("[");
        value.dumpInContext(out, context, value.isCell() && !value.isEmpty() ? value.asCell()->structure() : nullptr);
        out.printf("]");
        return;
    }
    case Unrecoverable:
        out.printf("!");
        return;
    }
}

} // namespace ZVN
