#pragma once

// The makers of the realm's two proxy structures and of the proxy revoke
// function's structure, which the realm set-up registers in its lazy slots.

#include "runtime/global/LazyCellProperty.h"

namespace ZVN {

extern const LazyCellProperty::Constant plainProxyStructureConstant;
extern const LazyCellProperty::Constant callableProxyStructureConstant;
extern const LazyCellProperty::Constant proxyRevokeStructureConstant;

} // namespace ZVN
