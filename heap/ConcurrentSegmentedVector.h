#pragma once

// A vector of 8-byte elements in 64-byte segments that grows while other
// threads read it: segments never move, so an element's address stays valid,
// and every table of segment pointers ever published is kept until the
// vector dies, so a reader holding an older table never reads freed memory.
// One thread grows it (under its owner's lock); readers load the current
// table atomically.

#include "ktl/containers/Vector.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class ConcurrentSegmentedVector {
public:
    static constexpr size_t elementsPerSegment = 8;

    struct SegmentTable {
        uint64_t capacity;
        uint64_t* segments[1];
    };

    ConcurrentSegmentedVector() = default;
    ~ConcurrentSegmentedVector();
    ConcurrentSegmentedVector(const ConcurrentSegmentedVector&) = delete;
    ConcurrentSegmentedVector& operator=(const ConcurrentSegmentedVector&) = delete;

    // Elements in use; the owner maintains it.
    uint64_t size() const { return m_size; }
    void setSize(uint64_t size) { m_size = size; }
    // Makes sure there are ceil(n / 8) segments.
    void grow(uint64_t n);

    uint64_t& at(uint64_t index) const
    {
        SegmentTable* table = m_table.load(std::memory_order_acquire);
        return table->segments[index / elementsPerSegment][index % elementsPerSegment];
    }
    uint64_t segmentCount() const { return m_segmentCount; }
    const SegmentTable* table() const { return m_table.load(std::memory_order_acquire); }
    size_t retiredTableCount() const { return m_tables.size(); }

private:
    uint64_t m_size { 0 };
    std::atomic<SegmentTable*> m_table { nullptr };
    Vector<SegmentTable*> m_tables;
    uint64_t m_segmentCount { 0 };
};

} // namespace ZVN
