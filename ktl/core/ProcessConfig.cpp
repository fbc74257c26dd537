#include "ktl/core/ProcessConfig.h"

#include "ktl/core/Assertions.h"
#include "ktl/os/FaultSignals.h"
#include "ktl/os/OSServices.h"

#include <atomic>
#include <bit>
#include <mutex>

namespace KTL {

static constexpr uint64_t highestValidAddressValue = (static_cast<uint64_t>(1) << 48) - 1;

static std::atomic<size_t> s_pageSize;

size_t pageSize()
{
    size_t size = s_pageSize.load(std::memory_order_relaxed);
    if (LIKELY(size))
        return size;
    // Whoever comes first stores the same value.
    size = OS::systemPageSize();
    s_pageSize.store(size, std::memory_order_relaxed);
    RELEASE_ASSERT(std::has_single_bit(size));
    RELEASE_ASSERT(size <= 4096);
    RELEASE_ASSERT(!(4096 % size));
    return size;
}

size_t requirePageMultiple(size_t size)
{
    RELEASE_ASSERT(!(size & (pageSize() - 1)));
    return size;
}

void requireProcessConfigWritable()
{
    RELEASE_ASSERT(!isProcessConfigFrozen());
}

static volatile uint8_t& registryState()
{
    return g_config.faultHandlerRegistry.state;
}

void initializeProcessConfig()
{
    requireProcessConfigWritable();
    RELEASE_ASSERT(registryState() == FaultHandlerRegistryUninitialized);

    size_t page = pageSize();
    uint64_t lowest = OS::minimumMappingAddress();
    if (lowest < page)
        lowest = page;
    g_config.lowestValidAddress = lowest & ~static_cast<uint64_t>(page - 1);
    g_config.highestValidAddress = highestValidAddressValue;

    registryState() = FaultHandlerRegistryInitialized;
}

void initialize()
{
    static std::once_flag onceFlag;
    std::call_once(onceFlag, [] {
        initializeProcessConfig();
        requireProcessConfigWritable();
        requireProcessConfigWritable();
    });
}

void FaultHandlerRegistry::add(FaultKind kind, std::unique_ptr<FaultHandler>& handler)
{
    requireProcessConfigWritable();
    RELEASE_ASSERT(registryState() == FaultHandlerRegistryInitialized);
    unsigned index = static_cast<unsigned>(kind);
    RELEASE_ASSERT(index < numberOfFaultKinds);
    RELEASE_ASSERT(handler);
    auto& registry = g_config.faultHandlerRegistry;
    unsigned count = registry.counts[index];
    RELEASE_ASSERT(count < maxFaultHandlersPerKind);
    registry.handlers[index][count] = handler.release();
    registry.counts[index] = count + 1;
    requireProcessConfigWritable();
}

void installFaultDispatcher()
{
    requireProcessConfigWritable();
    RELEASE_ASSERT(registryState() == FaultHandlerRegistryInitialized);
    registryState() = FaultHandlerRegistryDispatcherInstalled;

    bool anyHandler = false;
    for (unsigned kind = 0; kind < numberOfFaultKinds; ++kind)
        anyHandler |= g_config.faultHandlerRegistry.counts[kind] > 0;
    // Without handlers every fault keeps the system's default handling.
    if (anyHandler)
        OS::installFaultSignalHandlers(g_config.faultHandlerRegistry);
    requireProcessConfigWritable();
}

void freezeProcessConfig()
{
    static std::once_flag onceFlag;
    std::call_once(onceFlag, [] {
        installFaultDispatcher();
        if (g_config.freezingDisabled)
            return;
        *static_cast<volatile uint8_t*>(&g_config.configFrozen) = 1;
        size_t page = pageSize();
        RELEASE_ASSERT(((16384 + page - 1) & ~(page - 1)) == 16384);
        RELEASE_ASSERT(isProcessConfigFrozen());
    });
}

} // namespace KTL
