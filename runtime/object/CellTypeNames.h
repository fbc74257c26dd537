#pragma once

// Names of the cell types (the 8-bit type in every garbage-collected cell's
// header), as graph and bytecode dumps print them. The table also fixes the
// number of every cell type: 0 to 97, and 255 for the largest value.

#include "ktl/print/PrintStream.h"

#include <cstdint>
#include <type_traits>

namespace ZVN {

constexpr unsigned numberOfCellTypeNames = 99;

// The name of a cell type, or null for the numbers that have none (98 to 254).
const char* cellTypeName(uint8_t type);

// Prints the type's name, bracketed by the stream's begin and end; a number
// without a name prints nothing and does not touch the stream.
void printJSType(PrintStream&, uint8_t type);

template<typename CellType>
requires(std::is_enum_v<CellType> && sizeof(CellType) == 1) void printJSType(PrintStream& out, CellType type)
{
    printJSType(out, static_cast<uint8_t>(type));
}

} // namespace ZVN
