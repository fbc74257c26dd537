#include "runtime/module/ModuleRecordClasses.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo CyclicModuleRecord::s_info = ZVN_CLASS_INFO("CyclicModuleRecord", AbstractModuleRecord::info(), nullptr, noCellTypeRange(), CyclicModuleRecord);
const ClassInfo JSModuleRecord::s_info = ZVN_CLASS_INFO("ModuleRecord", CyclicModuleRecord::info(), nullptr, noCellTypeRange(), JSModuleRecord);
const ClassInfo SyntheticModuleRecord::s_info = ZVN_CLASS_INFO("ModuleRecord", AbstractModuleRecord::info(), nullptr, noCellTypeRange(), SyntheticModuleRecord);

Structure* JSModuleRecord::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, jsNull(), TypeInfo(ObjectType), info());
}

Structure* SyntheticModuleRecord::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, jsNull(), TypeInfo(ObjectType), info());
}

} // namespace ZVN
