#include "runtime/bytecode/WatchpointClients.h"

#include "ktl/print/PrintStream.h"

namespace ZVN {

void ObjectPropertyCondition::dump(PrintStream& out) const
{
    char object[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(object, this->object);
    out.printf("<%s: kind %u, key %llx, data %llx>", object, static_cast<unsigned>(kind()),
        static_cast<unsigned long long>(conditionWord & ((uint64_t(1) << 48) - 1)), static_cast<unsigned long long>(data));
}

} // namespace ZVN
