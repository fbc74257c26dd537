#pragma once

#include <cstdint>

namespace ZVN {

// Attributes of a named property; static property tables and property slots
// use wider words whose low bits mean the same.
namespace PropertyAttribute {
constexpr unsigned None = 0;
constexpr unsigned ReadOnly = 0x02;
constexpr unsigned DontEnum = 0x04;
constexpr unsigned DontDelete = 0x08;
constexpr unsigned Accessor = 0x10;
constexpr unsigned CustomAccessor = 0x20;
constexpr unsigned CustomValue = 0x40;
} // namespace PropertyAttribute

} // namespace ZVN
