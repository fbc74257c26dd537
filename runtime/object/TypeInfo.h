#pragma once

// What a structure gives the cells it describes besides their shape: the cell
// type, the inline type flags copied into every cell header, and the type
// flags that stay in the structure.

#include "runtime/object/JSType.h"

#include <cstdint>

namespace ZVN {

// Inline type flags (byte 6 of a cell header).
constexpr uint8_t FalsyInOwnRealm = 0x01; // the object masquerades as undefined in its own realm
constexpr uint8_t ImplementsOrdinaryHasInstance = 0x02;
constexpr uint8_t ClassProvidesCallData = 0x04; // calls go through the class's call data
constexpr uint8_t HasCustomGetOwnProperty = 0x08; // the structure's table must not be trusted alone
constexpr uint8_t HasCustomGetPrototype = 0x10;
constexpr uint8_t UsesStaticPropertyTable = 0x20;

// The inline flags of builtin constructors (internal functions), without and
// with a static property table.
constexpr uint8_t InternalFunctionInlineTypeFlags = ImplementsOrdinaryHasInstance | ClassProvidesCallData;
constexpr uint8_t StaticTableConstructorInlineTypeFlags = InternalFunctionInlineTypeFlags | UsesStaticPropertyTable;

// Out-of-line type flags (kept in the structure only).
constexpr uint16_t OverridesHasInstance = 0x0001;
constexpr uint16_t ReifiesOnOwnKeys = 0x0004;
constexpr uint16_t ImmutablePrototype = 0x0040;
constexpr uint16_t OverridesPutForPrototypeChain = 0x0400; // the class's put runs even for a prototype
constexpr uint16_t GetOwnPropertyMayMissDontEnum = 0x1000;
constexpr uint16_t StartsWithExtensionsPrevented = 0x2000;

struct TypeInfo {
    JSType type;
    uint8_t inlineTypeFlags;
    uint16_t outOfLineTypeFlags;

    constexpr TypeInfo(JSType type, uint8_t inlineTypeFlags = 0, uint16_t outOfLineTypeFlags = 0)
        : type(type)
        , inlineTypeFlags(inlineTypeFlags)
        , outOfLineTypeFlags(outOfLineTypeFlags)
    {
    }
};
static_assert(sizeof(TypeInfo) == 4);

} // namespace ZVN
