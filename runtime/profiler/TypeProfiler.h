#pragma once

// The type profiler's tables, the log that generated code appends observed
// values to, and the control-flow profiler's basic-block records.
//
// Stand-in until the profilers are built: the profilers are empty records;
// the log has its final layout and entry buffer but nothing writes to it.

#include "ktl/core/Allocation.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class VM;

class TypeProfiler {
    KTL_MAKE_FAST_ALLOCATED;
};

class ControlFlowProfiler {
    KTL_MAKE_FAST_ALLOCATED;
};

class TypeProfilerLog {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr uint32_t defaultCapacity = 50000;

    struct Entry {
        JSValue value;
        void* location;
        uint32_t structureID;
    };

    explicit TypeProfilerLog(VM&);
    ~TypeProfilerLog();
    TypeProfilerLog(const TypeProfilerLog&) = delete;
    TypeProfilerLog& operator=(const TypeProfilerLog&) = delete;

    VM& vm() const { return m_vm; }
    uint32_t capacity() const { return m_capacity; }
    Entry* buffer() const { return m_buffer; }
    Entry* current() const { return m_current; }
    Entry* end() const { return m_end; }

private:
    VM& m_vm;
    uint32_t m_capacity { defaultCapacity };
    Entry* m_buffer;
    Entry* m_current;
    Entry* m_end;
};

} // namespace ZVN
