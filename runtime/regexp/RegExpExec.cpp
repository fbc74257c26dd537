#include "runtime/regexp/RegExpExec.h"

#include "ktl/core/Assertions.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

JSValue regExpExec(JSGlobalObject*, JSObject*, JSString*)
{
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace ZVN
