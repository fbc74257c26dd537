#pragma once

// A process-wide table that maps an address to a plain function. The engine's
// one-time initialisation registers its epoch counter here, with a function
// that advances it. Registration may come from any thread.

#include <cstddef>

namespace KTL {

using EpochCallback = void (*)();

// Sets the callback of key, replacing the callback of a key already registered.
// A key of 0 or with all bits set ends the process.
void registerEpochCallback(const void* key, EpochCallback);

// The callback registered for key, or null.
EpochCallback registeredEpochCallback(const void* key);
size_t registeredEpochCallbackCount();

} // namespace KTL

using KTL::EpochCallback;
using KTL::registerEpochCallback;
