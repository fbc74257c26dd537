#include "ffi/FFICallLayout.h"

#include "ffi/FFISignature.h"
#include "ktl/core/Assertions.h"

namespace ZVN::FFI {

static constexpr unsigned win64HomeAreaSize = 32;
static constexpr unsigned win64RegisterArgumentCount = 4;

static inline uint32_t roundUpToMultipleOf(uint32_t value, uint32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

CallLayout computeCallLayout(CallingConvention cc, bool naturalPacking, const Signature& signature, CallSide)
{
    unsigned generalLimit;
    switch (cc) {
    case CallingConvention::SysV64:
        generalLimit = 6;
        break;
    case CallingConvention::AAPCS64:
        generalLimit = 8;
        break;
    case CallingConvention::Win64:
        generalLimit = win64RegisterArgumentCount;
        break;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
    constexpr unsigned floatingLimit = 8;

    CallLayout layout;
    layout.cc = cc;
    layout.naturalPacking = cc == CallingConvention::AAPCS64 && naturalPacking;
    layout.returnClass = argClass(signature.returnType());

    std::span<const Type> types = signature.arguments();
    if (types.size() > layout.arguments.capacity())
        layout.arguments.reserveCapacity(types.size());

    uint32_t running;
    if (cc == CallingConvention::Win64) {
        // Positional: argument i takes register i of its class; the caller
        // always provides the home area of the four register arguments.
        running = win64HomeAreaSize;
        for (unsigned i = 0; i < types.size(); ++i) {
            Type type = types[i];
            if (i < win64RegisterArgumentCount) {
                auto kind = isFloatingType(type) ? ArgLocation::Kind::Fpr : ArgLocation::Kind::Gpr;
                layout.arguments.uncheckedAppend(ArgLocation { kind, static_cast<uint8_t>(i), 0, type });
                continue;
            }
            layout.arguments.uncheckedAppend(ArgLocation { ArgLocation::Kind::Stack, 0, static_cast<int32_t>(running), type });
            running += 8;
        }
    } else {
        running = 0;
        unsigned usedGeneral = 0;
        unsigned usedFloating = 0;
        for (Type type : types) {
            if (isFloatingType(type)) {
                if (usedFloating < floatingLimit) {
                    layout.arguments.uncheckedAppend(ArgLocation { ArgLocation::Kind::Fpr, static_cast<uint8_t>(usedFloating++), 0, type });
                    continue;
                }
            } else if (usedGeneral < generalLimit) {
                layout.arguments.uncheckedAppend(ArgLocation { ArgLocation::Kind::Gpr, static_cast<uint8_t>(usedGeneral++), 0, type });
                continue;
            }
            uint32_t offset = running;
            uint32_t size = 8;
            if (layout.naturalPacking) {
                size = naturalSize(type);
                offset = roundUpToMultipleOf(running, size);
            }
            layout.arguments.uncheckedAppend(ArgLocation { ArgLocation::Kind::Stack, 0, static_cast<int32_t>(offset), type });
            running = offset + size;
        }
    }
    layout.stackSize = roundUpToMultipleOf(running, 16);
    return layout;
}

uint32_t incomingStackOffset(const CallLayout& layout, unsigned argumentIndex)
{
    RELEASE_ASSERT(argumentIndex < layout.arguments.size());
    const ArgLocation& location = layout.arguments[argumentIndex];
    RELEASE_ASSERT(location.kind == ArgLocation::Kind::Stack);
    return static_cast<uint32_t>(location.stackOffset) + 16;
}

} // namespace ZVN::FFI
