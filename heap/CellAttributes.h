#pragma once

// What a block directory's cells need from the collector: whether their
// destructors must run, and what kind of cell they are. Copied into every
// block of the directory.

#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;

enum class DestructionMode : uint8_t {
    DoesNotNeedDestruction = 0,
    NeedsDestruction = 1,
    MayNeedDestruction = 2,
};

enum class HeapCellKind : uint8_t {
    JSCell = 0,
    JSCellWithIndexingHeader = 1,
    Auxiliary = 2,
};

struct CellAttributes {
    DestructionMode destruction { DestructionMode::DoesNotNeedDestruction };
    HeapCellKind cellKind { HeapCellKind::JSCell };

    bool needsDestruction() const { return destruction != DestructionMode::DoesNotNeedDestruction; }
    bool isJSCell() const { return cellKind != HeapCellKind::Auxiliary; }

    // "{NeedsDestruction, JSCell}"; a value out of range crashes.
    void dump(PrintStream&) const;

    friend bool operator==(const CellAttributes&, const CellAttributes&) = default;
};

static_assert(sizeof(CellAttributes) == 2);

} // namespace ZVN
