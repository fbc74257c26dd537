#pragma once

// The names of a WebAssembly module: the module's own name, a second name
// that stands in when that one is empty, and the functions' names.
//
// Stand-in: holds the names it is given; parsing the name section comes
// with module parsing.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "runtime/error/StackTraceFrame.h"

#include <cstdint>
#include <span>

namespace ZVN {
namespace Wasm {

class NameSection final : public ThreadSafeRefCounted<NameSection> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<NameSection> create(std::span<const uint8_t> moduleName, std::span<const uint8_t> secondName);

    NameBytes moduleName() const { return { m_moduleName.data(), static_cast<uint32_t>(m_moduleName.size()) }; }
    NameBytes secondName() const { return { m_secondName.data(), static_cast<uint32_t>(m_secondName.size()) }; }

private:
    NameSection(std::span<const uint8_t> moduleName, std::span<const uint8_t> secondName);

    Vector<uint8_t> m_moduleName;
    Vector<uint8_t> m_secondName;
};

} // namespace Wasm
} // namespace ZVN
