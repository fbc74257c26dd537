#pragma once

// What the remote inspector hub lists and attaches front ends to: anything
// in the process that a remote client may inspect. A target is counted and
// hands out weak pointers (connections never keep it alive); its identifier
// is 0 until the hub registers it, and destroying it unregisters it.

#include "ktl/text/String.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class FrontendSink;

enum class TargetKind : uint32_t {
    Automation = 0,
    Unnamed = 1,
    JavaScript = 2,
    WebPageLegacy = 3,
    ServiceWorker = 4,
    WasmDebugger = 5,
    WebPage = 6,
};

class InspectionTarget : public ThreadSafeWeakRefCounted<InspectionTarget> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    InspectionTarget() = default;
    // Unregisters the target from the hub.
    virtual ~InspectionTarget();

    virtual void connect(FrontendSink&, bool isAutomaticInspection, bool pauseAfterInitialization) = 0;
    virtual void disconnect(FrontendSink&) = 0;
    virtual TargetKind kind() const = 0;
    virtual bool allowsRemoteControl() const = 0;
    virtual void receiveFromFrontend(const String& message) = 0;

    uint32_t targetIdentifier() const { return m_targetIdentifier; }
    // Written by the hub under its lock.
    void setTargetIdentifier(uint32_t identifier) { m_targetIdentifier = identifier; }

private:
    uint32_t m_targetIdentifier { 0 };
};

// Every target that is not an automation target.
class DebuggableTarget : public InspectionTarget {
public:
    bool allowsRemoteControl() const override;

    virtual String name() const = 0;
    virtual String url() const = 0;
    virtual bool hasLocalDebugger() const = 0;
    // Holds the calling thread until stopWaitingForAutomaticInspection.
    virtual void waitForAutomaticInspection() = 0;
    virtual void stopWaitingForAutomaticInspection() { m_waitingForAutomaticInspection = false; }

    bool isWaitingForAutomaticInspection() const { return m_waitingForAutomaticInspection; }
    // 0: a remote client may inspect the target; anything else: it may not.
    uint8_t inspectability() const { return m_inspectability; }
    void setInspectability(uint8_t value) { m_inspectability = value; }

protected:
    std::atomic<bool> m_waitingForAutomaticInspection { false };

private:
    uint8_t m_inspectability { 1 };
};

} // namespace ZVN
