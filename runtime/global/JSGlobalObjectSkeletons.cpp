// Helpers of the realm set-up for builtins made without a class of their own.

#include "runtime/global/JSGlobalObjectSkeletons.h"

#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {
constexpr uint8_t constructorInlineFlags = 0x06;
constexpr uint16_t constructorOutOfLineFlags = 0x0001;
} // namespace

JSFunction* createNativeFunction(VM& vm, JSGlobalObject* global, unsigned length, const String& name, NativeFunction function, Intrinsic intrinsic)
{
    return JSFunction::create(vm, global, length, name, function, 0, intrinsic, notAConstructorHostFunction);
}

Structure* createConstructorStructure(VM& vm, JSGlobalObject* global, JSObject* prototype)
{
    prototype->markAsPrototype(vm);
    return Structure::create(vm, global, JSValue(prototype), TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), InternalFunction::info());
}

} // namespace ZVN
