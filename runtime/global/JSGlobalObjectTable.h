#pragma once

// The global object's static property table. Its entries are the names
// created on first access ("eval", "Proxy", "Reflect", "JSON", "Math",
// "Atomics", "WebAssembly", "console"): each a property callback whose
// creator runs at the first lookup, after which the name is an ordinary own
// data property (writable, configurable, not enumerable). The realm's other
// static entries come with the Parts of the realm that own them.

#include "runtime/object/StaticPropertyTable.h"

namespace ZVN {

inline constexpr size_t globalObjectTableEntryCount = 8;
extern const StaticPropertyTableData<globalObjectTableEntryCount> globalObjectTable;

} // namespace ZVN
