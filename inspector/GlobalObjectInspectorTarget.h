#pragma once

// How a remote inspector front end reaches a realm: the realm's inspection
// target, registered with the process-wide hub when the realm is set up. It
// forwards connect, disconnect and incoming messages to the realm's
// inspector, each under the VM's API lock, and can park the thread in the
// run loop until someone resumes the realm. The realm holds one reference
// and drops it when it goes; the last reference unregisters the target.

#include "inspector/remote/InspectionTarget.h"

namespace ZVN {

class JSGlobalObject;

class GlobalObjectInspectorTarget final : public DebuggableTarget {
public:
    explicit GlobalObjectInspectorTarget(JSGlobalObject&);
    ~GlobalObjectInspectorTarget() final;

    void connect(FrontendSink&, bool isAutomaticInspection, bool pauseAfterInitialization) final;
    void disconnect(FrontendSink&) final;
    TargetKind kind() const final { return TargetKind::JavaScript; }
    // Hands the message to the inspector's backend dispatcher.
    void receiveFromFrontend(const String& message) final;
    // The realm's inspector name, or "VARevaver" when it has none.
    String name() const final;
    String url() const final { return String(); }
    bool hasLocalDebugger() const final { return false; }
    // Gives up the API lock and runs the run loop one cycle at a time until
    // the waiting flag is cleared or the run loop stops.
    void waitForAutomaticInspection() final;

    JSGlobalObject* globalObject() const { return m_globalObject; }
    // Called when the realm goes away.
    void detachRealm() { m_globalObject = nullptr; }

private:
    JSGlobalObject* m_globalObject;
};

} // namespace ZVN
