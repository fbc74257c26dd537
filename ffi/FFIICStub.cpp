#include "ffi/FFIICStub.h"

#include "jit/JITCode.h"

namespace ZVN::FFI {

RefPtr<JITCode> compileICStub(VM&, JSGlobalObject*, Signature&, void*)
{
    return nullptr;
}

} // namespace ZVN::FFI
