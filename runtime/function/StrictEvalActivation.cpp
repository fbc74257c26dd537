#include "runtime/function/StrictEvalActivation.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo StrictEvalActivation::s_info = ZVN_CLASS_INFO("Object", JSScope::info(), nullptr, cellTypeRange(StrictEvalActivationType, StrictEvalActivationType), StrictEvalActivation);

Structure* StrictEvalActivation::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, jsNull(), TypeInfo(StrictEvalActivationType), info());
}

} // namespace ZVN
