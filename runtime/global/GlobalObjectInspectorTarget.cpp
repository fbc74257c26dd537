#include "runtime/global/GlobalObjectInspectorTarget.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/RunLoop.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void InspectorController::connectFrontend(FrontendChannel&, bool, bool)
{
    ++m_frontendCount;
}

void InspectorController::disconnectFrontend(FrontendChannel&)
{
    RELEASE_ASSERT(m_frontendCount);
    --m_frontendCount;
}

void InspectorController::dispatchMessageFromRemote(const String& message)
{
    m_lastMessage = message;
}

void InspectorController::deref()
{
    RELEASE_ASSERT(m_useCount);
    --m_useCount;
}

GlobalObjectInspectorTarget::GlobalObjectInspectorTarget(JSGlobalObject& globalObject)
    : m_globalObject(&globalObject)
{
}

GlobalObjectInspectorTarget::~GlobalObjectInspectorTarget() = default;

// Runs an operation on the realm's controller under the API lock, holding
// the controller busy meanwhile. A realm without a controller ends the
// process.
template<typename Operation>
static void withController(JSGlobalObject* globalObject, const Operation& operation)
{
    if (!globalObject)
        return;
    ApiLockHolder holder(globalObject->vm());
    InspectorController* controller = globalObject->inspectorController();
    RELEASE_ASSERT(controller);
    controller->ref();
    operation(*controller);
    controller->deref();
}

void GlobalObjectInspectorTarget::connect(FrontendChannel& channel, bool isAutomaticConnection, bool immediatelyPause)
{
    withController(m_globalObject, [&](InspectorController& controller) { controller.connectFrontend(channel, isAutomaticConnection, immediatelyPause); });
}

void GlobalObjectInspectorTarget::disconnect(FrontendChannel& channel)
{
    withController(m_globalObject, [&](InspectorController& controller) { controller.disconnectFrontend(channel); });
}

void GlobalObjectInspectorTarget::dispatchMessageFromRemote(const String& message)
{
    withController(m_globalObject, [&](InspectorController& controller) { controller.dispatchMessageFromRemote(message); });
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

void GlobalObjectInspectorTarget::pauseWaitingForAutomaticInspection()
{
    if (!m_globalObject)
        return;
    ApiLockDropScope dropScope(&m_globalObject->vm());
    m_isPausedWaitingForAutomaticInspection = true;
    while (m_isPausedWaitingForAutomaticInspection) {
        if (RunLoop::runOnce())
            break;
    }
}

} // namespace ZVN
