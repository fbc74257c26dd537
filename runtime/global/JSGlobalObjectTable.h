#pragma once

// The global object's static property table. Its entries are made at the
// first lookup of their names: the names created on first access ("eval",
// "Proxy", "Reflect", "JSON", "Math", "Atomics", "WebAssembly", "console"),
// each a property callback whose creator runs then; "globalThis"; the global
// functions (parseInt and parseFloat are the realm's own lazily made
// functions); and the classes made on first use, whose constructors are the
// globals. Once made, each name is an ordinary own data property (writable,
// configurable, not enumerable).

#include "runtime/object/StaticPropertyTable.h"

namespace ZVN {

inline constexpr size_t globalObjectTableEntryCount = 50;
extern const StaticPropertyTableData<globalObjectTableEntryCount> globalObjectTable;

} // namespace ZVN
