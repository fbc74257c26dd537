#include "runtime/function/JSScope.h"

namespace ZVN {

const ClassInfo JSScope::s_info = ZVN_CLASS_INFO("JSScope", JSObject::info(), nullptr, noCellTypeRange(), JSScope);

} // namespace ZVN
