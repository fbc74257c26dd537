#include "jit/InlineCacheHandlerThunks.h"

#include "assembler/LinkBuffer.h"
#include "assembler/MacroAssembler.h"
#include "runtime/options/Options.h"

#include <cstring>
#include <utility>

namespace ZVN {

const char* handlerThunkLabel(CommonThunkKind commonKind)
{
    unsigned kind = static_cast<unsigned>(commonKind);
    if (!isHandlerThunkKind(kind))
        return nullptr;
    struct Band {
        unsigned first;
        unsigned last;
        const char* label;
    };
    // Several kinds share a label; each kind still has its own generator.
    static constexpr Band bands[] = {
        { 5, 6, "GetById Load handler" },
        { 7, 7, "GetById Miss handler" },
        { 8, 8, "GetById Getter handler" },
        { 9, 9, "GetById ProxyObjectLoad handler" },
        { 10, 10, "GetById ModuleNamespaceLoad handler" },
        { 11, 11, "PutById Replace handler" },
        { 12, 13, "PutById Setter handler" },
        { 14, 15, "InById handler" },
        { 16, 18, "DeleteById handler" },
        { 19, 20, "InstanceOf handler" },
        { 21, 22, "GetByVal Load handler" },
        { 23, 23, "GetByVal Miss handler" },
        { 24, 24, "GetByVal Getter handler" },
        { 25, 26, "GetByVal Load handler" },
        { 27, 27, "GetByVal Miss handler" },
        { 28, 28, "GetByVal Getter handler" },
        { 29, 29, "PutByVal Replace handler" },
        { 30, 31, "PutByVal Setter handler" },
        { 32, 32, "PutByVal Replace handler" },
        { 33, 34, "PutByVal Setter handler" },
        { 35, 38, "InByVal handler" },
        { 39, 44, "DeleteByVal handler" },
        { 45, 45, "CheckPrivateBrand handler" },
        { 46, 46, "SetPrivateBrand handler" },
        { 47, 48, "GetByVal NonStringPrimitiveKey Load handler" },
        { 49, 49, "GetByVal NonStringPrimitiveKey Miss handler" },
        { 50, 51, "GetByVal NonStringPrimitiveKey Load handler" },
        { 52, 52, "GetByVal NonStringPrimitiveKey Miss handler" },
        { 53, 54, "GetByVal NonStringPrimitiveKey Load handler" },
        { 55, 55, "GetByVal NonStringPrimitiveKey Miss handler" },
        { 56, 57, "GetByVal NonStringPrimitiveKey Load handler" },
        { 58, 58, "GetByVal NonStringPrimitiveKey Miss handler" },
        { 59, 62, "PutByVal NonStringPrimitiveKey Replace handler" },
        { 78, 79, "GetById Custom handler" },
        { 80, 80, "GetById Megamorphic Getter handler" },
        { 81, 84, "PutById Transition handler" },
        { 85, 86, "PutById Custom handler" },
        { 87, 90, "GetByVal Custom handler" },
        { 91, 94, "PutByVal Transition handler" },
        { 95, 96, "PutByVal Custom handler" },
        { 97, 100, "PutByVal Transition handler" },
        { 101, 102, "PutByVal Custom handler" },
        { 103, 105, "PutByVal NonStringPrimitiveKey Transition handler" },
        { 106, 106, "PutByVal NonStringPrimitiveKey Transition OOL handler" },
        { 107, 109, "PutByVal NonStringPrimitiveKey Transition handler" },
        { 110, 110, "PutByVal NonStringPrimitiveKey Transition OOL handler" },
        { 111, 113, "PutByVal NonStringPrimitiveKey Transition handler" },
        { 114, 114, "PutByVal NonStringPrimitiveKey Transition OOL handler" },
        { 115, 117, "PutByVal NonStringPrimitiveKey Transition handler" },
        { 118, 118, "PutByVal NonStringPrimitiveKey Transition OOL handler" },
    };
    for (const Band& band : bands) {
        if (kind >= band.first && kind <= band.last)
            return band.label;
    }
    return nullptr;
}

// The handler that always misses: prologue, then the miss path.
static CodeRef generateMissingHandler(CommonThunkKind kind)
{
    using X86Registers::rax;
    using X86Registers::rbp;
    static constexpr int jumpThroughMemory = 4;
    const char* label = handlerThunkLabel(kind);
    RELEASE_ASSERT(label);

    MacroAssembler jit;
    jit.push(rbp);
    jit.load64(MacroAssembler::Address(rax, inlineCacheHandlerNextHandlerOffset), rax);
    jit.assembler().oneByteOpMem(0xFF, jumpThroughMemory, rax, inlineCacheHandlerJumpEntryOffset);

    LinkBuffer linkBuffer(jit, nullptr, LinkBuffer::CodeKind::InlineCache);
    linkBuffer.setIsThunk();
    if (Options::dumpDisassembly() || Options::logJIT())
        return linkBuffer.finalizeWithDump(Options::dumpDisassembly(), label, strlen(label) + 1, "%s", label);
    return linkBuffer.finalize(label, strlen(label) + 1);
}

template<unsigned kind>
static CodeRef sharedHandlerThunk()
{
    return generateMissingHandler(commonThunkKind(kind));
}

template<unsigned kind>
static CodeRef lazyHandlerThunk(VM&)
{
    return generateMissingHandler(commonThunkKind(kind));
}

template<size_t... index>
static constexpr std::array<SharedThunkGenerator, sizeof...(index)> makeSharedHandlerGenerators(std::index_sequence<index...>)
{
    return { sharedHandlerThunk<static_cast<unsigned>(CommonThunkKind::FirstSharedHandler) + index>... };
}

template<size_t... index>
static constexpr std::array<ThunkGenerator, sizeof...(index)> makeLazyHandlerGenerators(std::index_sequence<index...>)
{
    return { lazyHandlerThunk<static_cast<unsigned>(CommonThunkKind::FirstLazyHandler) + index>... };
}

const std::array<SharedThunkGenerator, numberOfSharedHandlerThunks> sharedHandlerThunkGenerators
    = makeSharedHandlerGenerators(std::make_index_sequence<numberOfSharedHandlerThunks>());
const std::array<ThunkGenerator, numberOfLazyThunks> lazyHandlerThunkGenerators
    = makeLazyHandlerGenerators(std::make_index_sequence<numberOfLazyThunks>());

} // namespace ZVN
