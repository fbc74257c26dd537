#include "runtime/profiler/ProfilerDatabase.h"

#include "runtime/vm/VM.h"

namespace ZVN::Profiler {

Database::Database(VM& vm)
    : m_databaseID(VM::nextUniqueIdentifier())
    , m_vm(vm)
{
}

Database::~Database() = default;

} // namespace ZVN::Profiler
