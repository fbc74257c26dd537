#pragma once

// The byte offset of a field of a cell class, for the fixed positions that
// generated code addresses. Cell classes derive from JSCell, so they are not
// standard-layout and offsetof would warn; with single, non-virtual
// inheritance the offsets are well defined on every compiler we use.

#include <cstddef>

#define ZVN_FIELD_OFFSET(Class, field)                                                              \
    ([]() constexpr->ptrdiff_t {                                                                    \
        _Pragma("GCC diagnostic push")                                                              \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return offsetof(Class, field); \
        _Pragma("GCC diagnostic pop")                                                               \
    }())
