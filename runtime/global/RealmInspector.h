#pragma once

// What a realm needs of its inspector, which lives in the inspector library
// (inspector/), a layer above this one. The library implements the
// controller interface and defines the three functions below; runtime links
// it, so every realm gets its inspector without any installation step.

#include "ktl/threading/WeakReference.h"

namespace ZVN {

class ConsoleSink;
class GlobalObjectInspectorTarget;
class JSGlobalObject;

// The realm's inspector client and controller (inspector/GlobalObjectInspector.h).
// The realm owns it and destroys it through this virtual destructor.
class InspectorController {
public:
    virtual ~InspectorController() = default;

    // A counted weak reference to the controller's console sink, whose
    // record is made on the first request; null when it has no sink.
    virtual WeakReference<ConsoleSink> consoleSinkReference() const = 0;
};

// The realm's new inspector controller, with its console client, injected
// script registry, front-end set and backend dispatcher.
InspectorController* createInspectorController(JSGlobalObject&);

// The realm's inspection target, registered with the process-wide remote
// inspector hub, which gives it its target identifier. The realm holds one
// reference to it.
GlobalObjectInspectorTarget* createInspectorTarget(JSGlobalObject&);

// Detaches the target from its realm and drops the realm's reference; the
// last reference unregisters the target from the hub. Null does nothing.
void releaseInspectorTarget(GlobalObjectInspectorTarget*);

// The weak reference to the console sink the realm keeps; a realm without a
// controller at this point ends the process.
WeakReference<ConsoleSink> realmConsoleSinkReference(const InspectorController*);

} // namespace ZVN
