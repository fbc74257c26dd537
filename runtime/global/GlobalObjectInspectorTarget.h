#pragma once

// How a remote inspector front end reaches a realm: the realm's inspection
// target forwards connect, disconnect and incoming messages to the realm's
// inspector controller, each under the VM's API lock, and can park the
// thread in the run loop until someone resumes the realm.
//
// Stand-in until the inspector exists: the controller only counts its front
// ends and keeps the last message, and the target is not registered with a
// process-wide remote inspector.

#include "ktl/text/String.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class JSGlobalObject;

// One front end's channel to the realm (the protocol gives it its meaning).
class FrontendChannel {
public:
    virtual ~FrontendChannel() = default;
};

class InspectorController {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~InspectorController() = default;

    virtual void connectFrontend(FrontendChannel&, bool isAutomaticInspection, bool immediatelyPause);
    virtual void disconnectFrontend(FrontendChannel&);
    // Hands a message from the remote front end to the backend dispatcher.
    virtual void dispatchMessageFromRemote(const String& message);

    unsigned frontendCount() const { return m_frontendCount; }
    const String& lastMessage() const { return m_lastMessage; }

    // Callers hold the controller busy while they call into it.
    void ref() { ++m_useCount; }
    // Ends the process on underflow.
    void deref();

private:
    unsigned m_frontendCount { 0 };
    unsigned m_useCount { 0 };
    String m_lastMessage;
};

class GlobalObjectInspectorTarget {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit GlobalObjectInspectorTarget(JSGlobalObject&);
    virtual ~GlobalObjectInspectorTarget();

    virtual void connect(FrontendChannel&, bool isAutomaticConnection, bool immediatelyPause);
    virtual void disconnect(FrontendChannel&);
    virtual void dispatchMessageFromRemote(const String& message);
    // The realm's inspector name, or "VARevaver" when it has none.
    virtual String name() const;
    // Gives up the API lock and runs the run loop one cycle at a time until
    // the waiting flag is cleared.
    virtual void pauseWaitingForAutomaticInspection();
    void unpauseForResolvedAutomaticInspection() { m_isPausedWaitingForAutomaticInspection = false; }
    bool isPausedWaitingForAutomaticInspection() const { return m_isPausedWaitingForAutomaticInspection; }

    // Called when the realm goes away.
    void detachRealm() { m_globalObject = nullptr; }

private:
    JSGlobalObject* m_globalObject;
    std::atomic<bool> m_isPausedWaitingForAutomaticInspection { false };
};

} // namespace ZVN
