#pragma once

// The front ends connected to one realm's inspector: a list of sinks, each
// of which receives the text of every reply and event in list order.

#include "inspector/TrackedReferences.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/text/String.h"

#include <cstdint>

namespace ZVN {

// One connected front end (a remote one is the hub's target connection).
class FrontendSink {
public:
    virtual ~FrontendSink() = default;
    virtual uint32_t sinkKind() const = 0;
    virtual void deliverMessage(const String&) = 0;
};

class FrontendSet final : public AtomicTrackedReferences {
    KTL_MAKE_FAST_ALLOCATED;

public:
    FrontendSet() = default;
    FrontendSet(const FrontendSet&) = delete;
    FrontendSet& operator=(const FrontendSet&) = delete;

    // A plain count, starting at 1.
    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            deleteTracked(this);
    }
    uint32_t refCount() const { return m_refCount; }

    bool isEmpty() const { return m_sinks.isEmpty(); }
    size_t size() const { return m_sinks.size(); }
    bool contains(FrontendSink* sink) const { return m_sinks.contains(sink); }
    // Appends the sink unless it is already listed.
    void add(FrontendSink&);
    // Removes the first listing of the sink; false when it was not listed.
    bool remove(FrontendSink&);
    // Hands the text to every sink in list order.
    void sendMessage(const String&) const;

private:
    uint32_t m_refCount { 1 };
    Vector<FrontendSink*, 2> m_sinks;
};

} // namespace ZVN
