#include "inspector/GlobalObjectInspectorTarget.h"

#include "inspector/GlobalObjectInspector.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/RunLoop.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

namespace ZVN {

GlobalObjectInspectorTarget::GlobalObjectInspectorTarget(JSGlobalObject& globalObject)
    : m_globalObject(&globalObject)
{
}

GlobalObjectInspectorTarget::~GlobalObjectInspectorTarget() = default;

// Runs an operation on the realm's inspector under the API lock, holding a
// tracked reference to the inspector meanwhile. A realm without an
// inspector ends the process.
template<typename Operation>
static void withInspector(JSGlobalObject* globalObject, const Operation& operation)
{
    if (!globalObject)
        return;
    ApiLockHolder holder(globalObject->vm());
    auto* inspector = static_cast<GlobalObjectInspector*>(globalObject->inspectorController());
    RELEASE_ASSERT_WITH_MESSAGE(inspector, "The realm has no inspector");
    TrackedReferenceScope<GlobalObjectInspector> scope(*inspector);
    operation(*inspector);
}

void GlobalObjectInspectorTarget::connect(FrontendSink& sink, bool isAutomaticInspection, bool pauseAfterInitialization)
{
    withInspector(m_globalObject, [&](GlobalObjectInspector& inspector) { inspector.connectFrontend(sink, isAutomaticInspection, pauseAfterInitialization); });
}

void GlobalObjectInspectorTarget::disconnect(FrontendSink& sink)
{
    withInspector(m_globalObject, [&](GlobalObjectInspector& inspector) { inspector.disconnectFrontend(sink); });
}

void GlobalObjectInspectorTarget::receiveFromFrontend(const String& message)
{
    withInspector(m_globalObject, [&](GlobalObjectInspector& inspector) { inspector.backendDispatcher().dispatch(message); });
}

String GlobalObjectInspectorTarget::name() const
{
    if (m_globalObject) {
        const String& name = m_globalObject->inspectorName();
        if (!name.isNull() && !name.isEmpty())
            return name;
    }
    return String("VARevaver");
}

void GlobalObjectInspectorTarget::waitForAutomaticInspection()
{
    if (!m_globalObject)
        return;
    ApiLockDropScope dropScope(&m_globalObject->vm());
    m_waitingForAutomaticInspection = true;
    while (m_waitingForAutomaticInspection) {
        if (RunLoop::runOnce())
            break;
    }
}

} // namespace ZVN
