#include "runtime/module/JSModuleEnvironment.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo JSModuleEnvironment::s_info = ZVN_CLASS_INFO("JSModuleEnvironment", JSLexicalEnvironment::info(), nullptr, cellTypeRange(ModuleEnvironmentType, ModuleEnvironmentType), JSModuleEnvironment);

Structure* JSModuleEnvironment::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, jsNull(), TypeInfo(ModuleEnvironmentType, 0x08, 0x0404), info());
}

} // namespace ZVN
