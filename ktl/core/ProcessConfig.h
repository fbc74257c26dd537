#pragma once

// Process-wide set-up of the foundation library: its one-time initialisation,
// the page size, the address bounds of the configuration block, the registry
// of hardware-fault handlers, and the freezing of the configuration.

#include "ktl/core/Compiler.h"
#include "ktl/core/Config.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KTL {

// Runs once per process, before any foundation thread record exists. Later
// calls return at once.
void initialize();

size_t pageSize();
// Returns size; crashes unless it is a multiple of the page size.
size_t requirePageMultiple(size_t size);

// Sets the address bounds and opens the fault-handler registry. Called once by
// initialize().
void initializeProcessConfig();

// Moves the registry to its final state and, when any kind has a handler,
// installs the process's fault dispatcher.
void installFaultDispatcher();

// Called at the end of the first VM construction; later calls return at once.
void freezeProcessConfig();

// Read through a volatile access so that a check after a write sees the flag
// as it is now.
inline bool isProcessConfigFrozen() { return *static_cast<const volatile uint8_t*>(&g_config.configFrozen); }

// Crashes when the configuration is frozen.
void requireProcessConfigWritable();

// The registry's operations; its storage is g_config.faultHandlerRegistry.
struct FaultHandlerRegistry {
    // Takes ownership of handler (the caller's pointer is emptied) and appends
    // it to the kind's handlers. At most four handlers per kind; only while the
    // registry is open and the configuration is not frozen.
    static void add(FaultKind, std::unique_ptr<FaultHandler>& handler);
    static void add(FaultKind kind, std::unique_ptr<FaultHandler>&& handler) { add(kind, handler); }

    static uint8_t state() { return g_config.faultHandlerRegistry.state; }
    static unsigned handlerCount(FaultKind kind) { return g_config.faultHandlerRegistry.counts[static_cast<unsigned>(kind)]; }
};

} // namespace KTL
