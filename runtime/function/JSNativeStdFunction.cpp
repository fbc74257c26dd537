#include "runtime/function/JSNativeStdFunction.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo JSNativeStdFunction::s_info = ZVN_CLASS_INFO("Function", JSFunction::info(), nullptr, noCellTypeRange(), JSNativeStdFunction);

Structure* JSNativeStdFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(JSFunctionType, 0x0e, 0x0405), info());
}

} // namespace ZVN
