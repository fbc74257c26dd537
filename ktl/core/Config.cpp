#include "ktl/core/Config.h"

#include "ktl/core/Compiler.h"

#include <cstddef>

KTL_EXPORT KTL::Config g_config {};

// The foundation library's fields come first, in this order, before the options.
static_assert(offsetof(KTL::Config, lowestValidAddress) == 0);
static_assert(offsetof(KTL::Config, highestValidAddress) == 8);
static_assert(offsetof(KTL::Config, configFrozen) == 16);
static_assert(offsetof(KTL::Config, freezingDisabled) == 17);
static_assert(offsetof(KTL::Config, faultHandlerRegistry) == 24);
static_assert(offsetof(KTL::FaultHandlerRegistryStorage, counts) == 1);
static_assert(offsetof(KTL::FaultHandlerRegistryStorage, handlers) == 8);
static_assert(sizeof(KTL::FaultHandlerRegistryStorage) == 8 + 3 * 4 * 8);
static_assert(offsetof(KTL::Config, options) == 24 + sizeof(KTL::FaultHandlerRegistryStorage));
static_assert(offsetof(KTL::Config, executableRegionStart) > offsetof(KTL::Config, options));
