#include "runtime/profiler/StructureShape.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

void StructureShape::setProto(Ref<StructureShape>&& proto)
{
    if (m_proto)
        m_proto->deref();
    m_proto = &proto.leakRef();
}

void StructureShape::deref()
{
    if (m_refCount > 1) {
        --m_refCount;
        return;
    }
    // Releasing what the record owns must not come back to this record: a
    // prototype's shape never refers to the shapes below it.
    m_constructorName = String();
    m_cachedKey = nullptr;
    if (StructureShape* proto = std::exchange(m_proto, nullptr))
        proto->deref();
    m_optionalFields = nullptr;
    m_fields.clear();
    RELEASE_ASSERT(m_refCount == 1);
    delete this;
}

} // namespace ZVN
