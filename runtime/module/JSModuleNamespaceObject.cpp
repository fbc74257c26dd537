#include "runtime/module/JSModuleNamespaceObject.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo JSModuleNamespaceObject::s_info = ZVN_CLASS_INFO("ModuleNamespaceObject", JSObject::info(), nullptr, cellTypeRange(ModuleNamespaceObjectType, ModuleNamespaceObjectType), JSModuleNamespaceObject);

Structure* JSModuleNamespaceObject::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, jsNull(), TypeInfo(ModuleNamespaceObjectType, 0x08, 0x05c2), info());
}

} // namespace ZVN
