#pragma once

#include "runtime/object/PropertyOffset.h"

#include <cstdint>

namespace ZVN {

// What a delete did, for the caches that follow deletions.
class DeletePropertySlot {
public:
    enum class Type : uint8_t {
        Uncacheable = 0,
        // An existing property was removed by a transition.
        DeleteHit = 1,
        // There was nothing to delete.
        DeleteMiss = 2,
        // The property is not deletable.
        ConfigurableMiss = 3,
    };

    Type type() const { return m_type; }
    PropertyOffset cachedOffset() const { return m_offset; }
    bool isCacheable() const { return m_type != Type::Uncacheable; }

    void setHit(PropertyOffset offset)
    {
        m_type = Type::DeleteHit;
        m_offset = offset;
    }
    void setMiss() { m_type = Type::DeleteMiss; }
    void setNonconfigurable() { m_type = Type::ConfigurableMiss; }

private:
    Type m_type { Type::Uncacheable };
    PropertyOffset m_offset { invalidOffset };
};

} // namespace ZVN
