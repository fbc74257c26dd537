#pragma once

// The process-wide registry of buffer-accessor descriptors that the
// optimizing compiler asks when a call's callee is a native function marked
// as a buffer accessor. Nothing in the system adds a descriptor, so every
// lookup reports not found.

#include "ktl/containers/HashMap.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace ZVN {

struct __attribute__((packed)) BufferAccessorDescriptor {
    uint64_t word { 0 };
    uint16_t kind { 0 };
};
static_assert(sizeof(BufferAccessorDescriptor) == 10);

class BufferAccessorRegistry {
public:
    struct Lookup {
        bool found { false };
        BufferAccessorDescriptor descriptor;
    };

    // Safe on compiler threads: the registry's lock serialises lookups.
    static Lookup find(const void* nativeFunction);

private:
    static BufferAccessorRegistry& singleton();

    Lock m_lock;
    HashMap<uint64_t, BufferAccessorDescriptor> m_descriptors;
};

} // namespace ZVN
