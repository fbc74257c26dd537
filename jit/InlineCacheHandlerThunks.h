#pragma once

// The pre-compiled inline-cache handler thunks: one generator per handler
// kind of the thunk cache, kinds 5-62 embedding no VM and kinds 78-118 made
// for one VM. A handler is called by an access site with its handler record
// in rax; it tests its case and either performs the access or passes control
// to the next handler of the chain, whose last handler is the access type's
// slow path.
//
// Stand-in until the inline-cache compiler exists: every handler misses.
// After the one-byte prologue (push rbp) it loads the next handler into rax
// and jumps through that handler's jump entry, so every chain reaches its
// slow-path handler, which returns to the access site.

#include "jit/JITThunks.h"

#include <array>
#include <cstdint>

namespace ZVN {

// Where a handler record keeps the next handler and its jump entry (the
// entry just after the prologue). Fixed here until the handler record exists.
constexpr int32_t inlineCacheHandlerNextHandlerOffset = 8;
constexpr int32_t inlineCacheHandlerCallEntryOffset = 16;
constexpr int32_t inlineCacheHandlerJumpEntryOffset = 24;

constexpr unsigned numberOfSharedHandlerThunks = 58;
constexpr unsigned numberOfHandlerThunks = numberOfSharedHandlerThunks + numberOfLazyThunks;

constexpr bool isHandlerThunkKind(unsigned kind) { return (kind >= 5 && kind <= 62) || (kind >= 78 && kind <= 118); }

// The label each handler kind is registered under; null for other kinds.
const char* handlerThunkLabel(CommonThunkKind);

// Kinds 5-62 in kind order, then kinds 78-118.
extern const std::array<SharedThunkGenerator, numberOfSharedHandlerThunks> sharedHandlerThunkGenerators;
extern const std::array<ThunkGenerator, numberOfLazyThunks> lazyHandlerThunkGenerators;

} // namespace ZVN
