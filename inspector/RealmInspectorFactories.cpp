// The inspector library's side of the realm's seam (runtime/global/RealmInspector.h).

#include "runtime/global/RealmInspector.h"

#include "inspector/GlobalObjectInspector.h"
#include "inspector/GlobalObjectInspectorTarget.h"
#include "inspector/remote/RemoteInspectorHub.h"

namespace ZVN {

InspectorController* createInspectorController(JSGlobalObject& globalObject)
{
    return new GlobalObjectInspector(globalObject);
}

GlobalObjectInspectorTarget* createInspectorTarget(JSGlobalObject& globalObject)
{
    auto* target = new GlobalObjectInspectorTarget(globalObject);
    RemoteInspectorHub::singleton().registerTarget(*target);
    return target;
}

void releaseInspectorTarget(GlobalObjectInspectorTarget* target)
{
    if (!target)
        return;
    target->detachRealm();
    target->deref();
}

} // namespace ZVN
