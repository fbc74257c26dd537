#pragma once

// What [[Call]] or [[Construct]] of a cell runs. Not yet built: only the kind
// byte exists (0 for a cell that cannot be called); the native and script
// targets come with the function objects.

#include <cstdint>

namespace ZVN {

struct CallData {
    enum class Type : uint8_t {
        None = 0,
        Native = 1,
        JS = 2,
    };

    Type type { Type::None };
    void* target[3] {};
};

} // namespace ZVN
